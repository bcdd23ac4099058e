// The connection handler over a real stream socket pair: raw HTTP bytes in, answers and printed
// messages out.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tools/itsink/http_connection.h"

namespace position {

namespace {

struct Exchange {
  std::string answers;  // every byte the handler sent back until it closed
  std::vector<itsink::Message> printed;
};

// Sends `chunks` one write each, closes the sending side, and collects what came back.
Exchange RunExchange(const std::vector<std::string>& chunks, const itsink::Answer& answer = {}) {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  Exchange exchange;
  std::mutex lock;
  std::thread server(itsink::ServeConnection, fds[1],
                     itsink::Printer([&](const itsink::Message& m) {
                       const std::lock_guard guard(lock);
                       exchange.printed.push_back(m);
                     }),
                     answer);
  for (const std::string& chunk : chunks) {
    EXPECT_EQ(::write(fds[0], chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
  }
  ::shutdown(fds[0], SHUT_WR);
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) exchange.answers.append(buffer, n);
  ::close(fds[0]);
  server.join();
  return exchange;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Two PUTs on one kept-alive connection, the second split in odd places: both printed in full.
TEST(ItsinkConnection, PutsOnAKeptAliveConnectionArePrinted) {
  const Exchange e = RunExchange({
      "PUT /v1/gnssdata HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
      "Content-Length: 7\r\n\r\n{\"a\":1}",
      "PUT /v1/statedetermination HTTP/1.1\r\ncontent-length:  12\r\n\r",
      "\n{\"v\":",
      "\"Rolling\"}",
  });
  ASSERT_EQ(e.printed.size(), 2u);
  EXPECT_EQ(e.printed[0].target, "/v1/gnssdata");
  EXPECT_EQ(e.printed[0].body, "{\"a\":1}");
  EXPECT_EQ(e.printed[1].target, "/v1/statedetermination");
  EXPECT_EQ(e.printed[1].body, "{\"v\":\"Rollin");  // exactly Content-Length bytes
  EXPECT_EQ(Count(e.answers, "HTTP/1.1 200 OK\r\n"), 2u);
}

struct RefusedCase {
  std::string request;
  std::string status;
};

TEST(ItsinkConnection, OtherRequestsAreAnsweredAndNotPrinted) {
  const std::vector<RefusedCase> cases = {
      {"GET /v1/gnssdata HTTP/1.1\r\n\r\n", "405 Method Not Allowed"},
      {"POST /x HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}", "405 Method Not Allowed"},
      {"garbage\r\n\r\n", "400 Bad Request"},
      {"PUT /x HTTP/1.1\r\nContent-Length: abc\r\n\r\n", "400 Bad Request"},
      {"PUT /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
       "411 Length Required"},
      {"PUT /x HTTP/1.1\r\nContent-Length: 9999999999\r\n\r\n", "413 Content Too Large"},
      {"PUT /x HTTP/1.1\r\n" + std::string(70 * 1024, 'a'), "431 Request Header Fields Too Large"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 40));
    const Exchange e = RunExchange({c.request});
    EXPECT_TRUE(e.printed.empty());
    EXPECT_EQ(e.answers.substr(0, 9 + c.status.size()), "HTTP/1.1 " + c.status);
  }
}

// "Connection: close" and HTTP/1.0 end the connection after the answer, even with more bytes sent.
TEST(ItsinkConnection, CloseEndsTheConnection) {
  for (const std::string head :
       {"PUT /a HTTP/1.1\r\nConnection: close\r\nContent-Length: 0\r\n\r\n",
        "PUT /a HTTP/1.0\r\nContent-Length: 0\r\n\r\n"}) {
    const Exchange e = RunExchange({head + "PUT /b HTTP/1.1\r\nContent-Length: 0\r\n\r\n"});
    ASSERT_EQ(e.printed.size(), 1u);
    EXPECT_EQ(e.printed[0].target, "/a");
    EXPECT_NE(e.answers.find("Connection: close\r\n"), std::string::npos);
  }
}

// A back end that fails: the configured status for every PUT, nothing printed for non-2xx; the
// delay holds the answer back.
TEST(ItsinkConnection, ConfiguredAnswers) {
  struct Case {
    itsink::Answer answer;
    std::string statusLine;
    std::size_t printed;
  };
  const std::string puts =
      "PUT /a HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}"
      "PUT /b HTTP/1.1\r\nContent-Length: 0\r\n\r\n";
  for (const Case& c : {Case{{503, {}}, "HTTP/1.1 503 Service Unavailable\r\n", 0},
                        Case{{500, {}}, "HTTP/1.1 500 Internal Server Error\r\n", 0},
                        Case{{204, {}}, "HTTP/1.1 204 No Content\r\n", 2},
                        Case{{299, {}}, "HTTP/1.1 299 Status\r\n", 2},
                        Case{{200, std::chrono::milliseconds(150)}, "HTTP/1.1 200 OK\r\n", 2}}) {
    SCOPED_TRACE(c.statusLine);
    const auto start = std::chrono::steady_clock::now();
    const Exchange e = RunExchange({puts}, c.answer);
    EXPECT_EQ(Count(e.answers, c.statusLine), 2u);
    EXPECT_EQ(e.printed.size(), c.printed);
    // Two answers, each held back by the delay.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2 * c.answer.delay);
  }
  EXPECT_EQ(itsink::StatusLine(404), "404 Not Found");
}

// A back end that misbehaves after the head: a body that comes late (the message is printed all
// the same), or a chunk-size line without end that goes on until the client leaves.
TEST(ItsinkConnection, LateBody) {
  itsink::Answer answer;
  answer.afterHead = itsink::AfterHead::LateBody;
  const auto start = std::chrono::steady_clock::now();
  const Exchange e = RunExchange({"PUT /a HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}"}, answer);
  EXPECT_EQ(e.answers, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
  EXPECT_GE(std::chrono::steady_clock::now() - start, itsink::kLateBody);
  EXPECT_EQ(e.printed.size(), 1u);
}

TEST(ItsinkConnection, EndlessChunkHeaderUntilTheClientLeaves) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::size_t printed = 0;
  itsink::Answer answer;
  answer.afterHead = itsink::AfterHead::EndlessChunk;
  std::thread server(itsink::ServeConnection, fds[1],
                     itsink::Printer([&](const itsink::Message&) { ++printed; }), answer);
  const std::string put = "PUT /a HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}";
  ASSERT_EQ(::write(fds[0], put.data(), put.size()), static_cast<ssize_t>(put.size()));
  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  std::string got;
  char buffer[16384];
  while (got.size() < head.size() + 1024 * 1024) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    got.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  server.join();  // ends once the client has gone
  EXPECT_EQ(got.substr(0, head.size()), head);
  EXPECT_EQ(got.find_first_not_of('f', head.size()), std::string::npos);
  EXPECT_EQ(printed, 1u);
}

TEST(ItsinkFormat, OneLineWithTimeMethodPathAndBody) {
  const std::string line = itsink::FormatLine({"PUT", "/v1/x?q=1", "{\"a\":\n1,\r\n\t\"b\":2}"});
  EXPECT_TRUE(std::regex_match(
      line,
      std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z PUT /v1/x\?q=1 \{"a": 1,   "b":2\})")))
      << line;
}

}  // namespace

}  // namespace position
