// The health server on 127.0.0.1 with a free port, spoken to over raw TCP so the exact bytes of
// each answer (headers present or absent, body or none) can be checked.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "service/health/health.h"
#include "service/health/tests/test_server.h"

namespace position::health {
namespace {

using namespace std::chrono_literals;

// One parsed answer.
struct Answer {
  int status = 0;
  std::string head;  // the header lines, lower-cased names, each ending in "\r\n"
  std::string body;

  bool HasHeader(std::string_view name) const {
    return head.find("\r\n" + std::string(name) + ":") != std::string::npos;
  }
  std::string HeaderValue(std::string_view name) const {
    const std::string key = "\r\n" + std::string(name) + ": ";
    const auto at = head.find(key);
    if (at == std::string::npos) return "";
    const auto from = at + key.size();
    return head.substr(from, head.find("\r\n", from) - from);
  }
};

// Parses one answer whose body is everything after the head (the connection was closed).
Answer Parse(const std::string& raw) {
  Answer a;
  const auto headEnd = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.1 ", 0) != 0 || headEnd == std::string::npos) return a;
  a.status = std::stoi(raw.substr(9, 3));
  a.head = raw.substr(raw.find("\r\n"), headEnd - raw.find("\r\n") + 2);
  for (std::size_t i = 0; i < a.head.size(); ++i) {
    // lower-case the names only (up to each colon)
    if (a.head[i] == '\n') {
      for (std::size_t j = i + 1; j < a.head.size() && a.head[j] != ':'; ++j) {
        a.head[j] = static_cast<char>(std::tolower(static_cast<unsigned char>(a.head[j])));
      }
    }
  }
  a.body = raw.substr(headEnd + 4);
  return a;
}

class HealthServer : public ServerTest {
 protected:
  Answer Ask(const std::string& request) {
    RawClient c(port_);
    EXPECT_TRUE(c.Connected());
    EXPECT_TRUE(c.Send(request));
    auto [raw, closed] = c.ReadAll();
    EXPECT_TRUE(closed) << "the server kept a Connection: close request open";
    return Parse(raw);
  }
};

constexpr const char* kAlive = "<h1>Position Service is Alive and kicking</h1>";

struct RouteCase {
  const char* method;
  const char* target;
  int status;
  const char* contentType;  // nullptr: no Content-Type header at all
  const char* body;
};

TEST_F(HealthServer, AnswersEachRouteForAnyMethod) {
  Start();
  const RouteCase cases[] = {
      {"GET", "/livez", 200, "text/html", kAlive},
      {"GET", "/readyz", 200, "text/html", kAlive},
      {"POST", "/readyz", 200, "text/html", kAlive},
      {"FOO", "/livez", 200, "text/html", kAlive},
      {"DELETE", "/readyz", 200, "text/html", kAlive},
      {"GET", "/livez?verbose=1", 200, "text/html", kAlive},
      {"GET", "/metricz", 204, nullptr, ""},
      {"POST", "/metricz", 204, nullptr, ""},
      {"GET", "/health", 404, "text/plain; charset=utf-8", "404 page not found\n"},
      {"GET", "/livez/", 404, "text/plain; charset=utf-8", "404 page not found\n"},
      {"GET", "/LIVEZ", 404, "text/plain; charset=utf-8", "404 page not found\n"},
      {"GET", "/", 404, "text/plain; charset=utf-8", "404 page not found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    const Answer a = Ask(std::string(c.method) + " " + c.target +
                         " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(a.status, c.status);
    if (c.contentType) {
      EXPECT_EQ(a.HeaderValue("content-type"), c.contentType);
    } else {
      EXPECT_FALSE(a.HasHeader("content-type"));
    }
    EXPECT_EQ(a.body, c.body);
    if (c.status == 204) {
      EXPECT_FALSE(a.HasHeader("content-length")) << a.head;
    } else {
      EXPECT_EQ(a.HeaderValue("content-length"), std::to_string(std::string_view(c.body).size()));
    }
  }
}

TEST_F(HealthServer, PostWithABodyGetsTheSameAnswer) {
  Start();
  const Answer a = Ask(
      "POST /readyz HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, kAlive);
}

TEST_F(HealthServer, SkipsALargeBody) {
  Start();
  const std::string body(3 << 20, 'b');
  const Answer a =
      Ask("POST /livez HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
          "\r\nConnection: close\r\n\r\n" + body);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, kAlive);
}

TEST_F(HealthServer, HeadAnnouncesTheLengthButSendsNoBody) {
  Start();
  const Answer a = Ask("HEAD /livez HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.HeaderValue("content-type"), "text/html");
  EXPECT_EQ(a.HeaderValue("content-length"), "46");
  EXPECT_EQ(a.body, "");
}

TEST_F(HealthServer, KeepsAConnectionAliveForPipelinedRequests) {
  Start();
  RawClient c(port_);
  ASSERT_TRUE(c.Connected());
  // A HEAD between two GETs: a body wrongly sent for it would shift the second answer.
  ASSERT_TRUE(
      c.Send("GET /livez HTTP/1.1\r\nHost: x\r\n\r\n"
             "HEAD /readyz HTTP/1.1\r\nHost: x\r\n\r\n"
             "GET /metricz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  auto [raw, closed] = c.ReadAll();
  EXPECT_TRUE(closed);
  const auto first = raw.find("HTTP/1.1 200 OK");
  const auto second = raw.find("HTTP/1.1 200 OK", first + 1);
  const auto third = raw.find("HTTP/1.1 204 No Content");
  ASSERT_NE(first, std::string::npos) << raw;
  ASSERT_NE(second, std::string::npos) << raw;
  ASSERT_NE(third, std::string::npos) << raw;
  EXPECT_EQ(raw.substr(second - std::string_view(kAlive).size(), std::string_view(kAlive).size()),
            kAlive);
  const std::string betweenHeadAndThird = raw.substr(second, third - second);
  EXPECT_EQ(betweenHeadAndThird.find(kAlive), std::string::npos) << "HEAD answer carried a body";
  EXPECT_TRUE(raw.ends_with("\r\n\r\n")) << "the 204 answer carried something after its head";
}

TEST_F(HealthServer, RefusesAHeadOverOneMebibyte) {
  Start();
  const std::string big(1100 * 1024, 'a');
  RawClient c(port_);
  ASSERT_TRUE(c.Connected());
  // The server may answer and close before it has read everything, so a failed send is fine.
  (void)c.Send("GET /livez HTTP/1.1\r\nHost: x\r\nX-Filler: " + big + "\r\n\r\n");
  const Answer a = Parse(c.ReadAll().first);
  EXPECT_EQ(a.status, 431);
}

TEST_F(HealthServer, AcceptsAHeadJustUnderOneMebibyte) {
  Start();
  const std::string big(1000 * 1024, 'a');
  const Answer a =
      Ask("GET /livez HTTP/1.1\r\nHost: x\r\nConnection: close\r\nX-Filler: " + big + "\r\n\r\n");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, kAlive);
}

TEST_F(HealthServer, AnswersGarbageWithBadRequestAndCloses) {
  Start();
  const Answer a = Ask("this is not http\r\n\r\n");
  EXPECT_EQ(a.status, 400);
}

TEST_F(HealthServer, ClosesAnIdleConnectionAtTheReadTimeout) {
  ServerSettings s;
  s.readTimeout = 300ms;
  Start(s);
  RawClient c(port_);
  ASSERT_TRUE(c.Connected());
  ASSERT_TRUE(c.Send("GET /livez HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto [raw, closed] = c.ReadAll(10s);
  EXPECT_TRUE(closed) << "an idle kept-alive connection stayed open";
  EXPECT_EQ(Parse(raw).status, 200);
}

TEST_F(HealthServer, CutsOffAClientThatSendsItsHeadTooSlowly) {
  ServerSettings s;
  s.readTimeout = 300ms;
  Start(s);
  RawClient c(port_);
  ASSERT_TRUE(c.Connected());
  ASSERT_TRUE(c.Send("GET /livez HTTP/1.1\r\nHost: x\r\n"));
  auto [raw, closed] = c.ReadAll(10s);
  EXPECT_TRUE(closed);
  EXPECT_EQ(raw, "");
}

TEST(HealthServerListen, ReportsAPortThatIsInUse) {
  // Hold a port, then ask the server for the same one.
  const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string port = std::to_string(ntohs(addr.sin_port));

  const Router router = RestServer();
  ServerSettings s;
  s.host = "127.0.0.1";
  s.port = port;
  auto served = Serve(std::stop_token(), router, s);
  ::close(holder);
  ASSERT_FALSE(served.has_value());
  EXPECT_EQ(served.error().Text(),
            "listen tcp 127.0.0.1:" + port + ": bind: Address already in use");
}

TEST(HealthServerListen, ReportsAPortThatIsNotANumber) {
  const Router router = RestServer();
  ServerSettings s;
  s.host = "127.0.0.1";
  s.port = "eighty";
  auto served = Serve(std::stop_token(), router, s);
  ASSERT_FALSE(served.has_value());
  EXPECT_EQ(served.error().Text(), "listen tcp 127.0.0.1:eighty: unknown port");
}

// Shutdown: the listener goes at once, an idle connection is dropped, and a request that has
// begun is still answered before Serve returns.
TEST_F(HealthServer, ShutdownFinishesTheRequestInProgress) {
  Start();
  RawClient idle(port_);
  ASSERT_TRUE(idle.Connected());
  ASSERT_TRUE(idle.Send("GET /livez HTTP/1.1\r\nHost: x\r\n\r\n"));
  // The whole first answer, so the connection now waits for its next request.
  EXPECT_TRUE(idle.ReadUntil(kAlive).ends_with(kAlive));
  RawClient busy(port_);
  ASSERT_TRUE(busy.Connected());
  ASSERT_TRUE(busy.Send("GET /readyz HTTP/1.1\r\nHost: x\r\n"));  // head not finished yet
  // Give the server a moment to read the partial head, so the connection counts as busy.
  std::this_thread::sleep_for(200ms);

  stop_.request_stop();
  EXPECT_TRUE(idle.ReadAll(5s).second) << "an idle connection kept the server from stopping";
  EXPECT_EQ(server_.wait_for(300ms), std::future_status::timeout)
      << "the server stopped while a request was in progress";
  ASSERT_TRUE(busy.Send("\r\n"));
  auto [raw, closed] = busy.ReadAll(5s);
  EXPECT_EQ(Parse(raw).status, 200);
  EXPECT_EQ(Parse(raw).HeaderValue("connection"), "close");
  EXPECT_TRUE(closed);
  ASSERT_EQ(server_.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(server_.get().has_value());
  RawClient late(port_);
  EXPECT_FALSE(late.Connected()) << "still listening after shutdown";
}

// With no connection open, a stop request ends Serve at once and without an error.
TEST_F(HealthServer, AStopRequestStopsAServerWithoutConnections) {
  Start();
  EXPECT_EQ(Ask("GET /livez HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").status, 200);
  stop_.request_stop();
  ASSERT_EQ(server_.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(server_.get().has_value());
}

// /metricz answers in Prometheus's text format only to a request that asks for it, and keeps its
// bodiless 204 for the probes and curl.
struct MetricsCase {
  const char* target;
  const char* acceptLines;  // header lines as sent, each ending in "\r\n"
  int status;
};

TEST_F(HealthServer, MetricsTextOnlyWhenAskedFor) {
  const std::string text = "position_build_info{version=\"9.9.9\"} 1\n";
  router_ = RestServer([&text] { return text; });
  Start();
  const MetricsCase cases[] = {
      {"/metricz", "", 204},
      {"/metricz", "Accept: */*\r\n", 204},
      {"/metricz", "Accept: application/json\r\n", 204},
      {"/metricz",
       "Accept: application/openmetrics-text;version=1.0.0,application/openmetrics-text;"
       "version=0.0.1;q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1\r\n",
       200},
      {"/metricz", "Accept: text/plain\r\n", 200},
      {"/metricz", "Accept: TEXT/Plain; charset=utf-8\r\n", 200},
      {"/metricz", "Accept: application/json\r\nAccept: text/plain\r\n", 200},
      {"/metricz", "Accept: text/plain;q=0, */*\r\n", 204},
      {"/metricz", "Accept: text/plainer\r\n", 204},
      {"/metricz?format=prometheus", "", 200},
      {"/metricz?x=1&format=prometheus", "Accept: */*\r\n", 200},
      {"/metricz?format=other", "", 204},
      {"/metricz?format=prometheusx", "", 204},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + c.acceptLines);
    const Answer a = Ask(std::string("GET ") + c.target + " HTTP/1.1\r\nHost: x\r\n" +
                         c.acceptLines + "Connection: close\r\n\r\n");
    EXPECT_EQ(a.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(a.HeaderValue("content-type"), "text/plain; version=0.0.4; charset=utf-8");
      EXPECT_EQ(a.body, text);
    } else {
      EXPECT_FALSE(a.HasHeader("content-type")) << a.head;
      EXPECT_FALSE(a.HasHeader("content-length")) << a.head;
      EXPECT_EQ(a.body, "");
    }
  }
}

TEST_F(HealthServer, MetricsTextNeedsARenderer) {
  // The router without one (as before) answers 204 to every request.
  Start();
  const Answer a =
      Ask("GET /metricz?format=prometheus HTTP/1.1\r\nHost: x\r\nAccept: text/plain\r\n"
          "Connection: close\r\n\r\n");
  EXPECT_EQ(a.status, 204);
  EXPECT_EQ(a.body, "");
}

}  // namespace
}  // namespace position::health
