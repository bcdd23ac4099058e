// Redirects: 307 and 308 repeat the PUT with its body, 301, 302 and 303 go on as GET without a
// body, at most 10 are followed, and the 1 s limit covers all hops together.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "shared/itclient/put_sender.h"
#include "shared/itclient/records.h"
#include "testsupport/httpserver/httpserver.h"

namespace position::itclient {
namespace {

using namespace std::chrono_literals;

constexpr const char* kBody = R"({"rollingStockNumber":"4711","timeOfGeneration":"t"})";

PutSender MakeSender(const std::string& url) {
  return PutSender(Destination{url, {}}, logging::Root(), nullptr);
}

const TsbHeader kMessage{"4711", "t"};

struct RedirectCase {
  unsigned status;
  std::string method;  // of the request that follows
  bool body;           // whether it carries the body
};

TEST(Redirect, MethodAndBodyOfTheFollowingRequest) {
  const RedirectCase cases[] = {
      {307, "PUT", true},  {308, "PUT", true},  {301, "GET", false},
      {302, "GET", false}, {303, "GET", false},
  };
  for (const auto& c : cases) {
    httpserver::Server server([&](const httpserver::Request& r) {
      if (r.target == "/start") return httpserver::Redirect(c.status, "/final");
      return httpserver::Status(204);
    });
    PutSender send = MakeSender(server.Url("/start"));
    ASSERT_TRUE(send(kMessage, "GNSSData").has_value()) << c.status;
    const auto reqs = server.Requests();
    ASSERT_EQ(reqs.size(), 2u) << c.status;
    EXPECT_EQ(reqs[0].method, "PUT");
    EXPECT_EQ(reqs[0].body, kBody);
    EXPECT_EQ(reqs[1].target, "/final");
    EXPECT_EQ(reqs[1].method, c.method) << c.status;
    EXPECT_EQ(reqs[1].body, c.body ? kBody : "") << c.status;
    if (!c.body) {
      EXPECT_FALSE(reqs[1].Header("Content-Length").has_value()) << c.status;
    }
    EXPECT_EQ(reqs[1].Header("Content-Type"), "application/json") << "headers are kept";
  }
}

// Once a redirect turned the request into a GET, a later 307 repeats the GET.
TEST(Redirect, GetStaysGet) {
  httpserver::Server server([](const httpserver::Request& r) {
    if (r.target == "/a") return httpserver::Redirect(302, "/b");
    if (r.target == "/b") return httpserver::Redirect(307, "/c");
    return httpserver::Status(200);
  });
  PutSender send = MakeSender(server.Url("/a"));
  ASSERT_TRUE(send(kMessage, "GNSSData").has_value());
  const auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[2].method, "GET");
  EXPECT_EQ(reqs[2].body, "");
}

// A redirect that turned one message into a GET leaves the next message a PUT with its body.
TEST(Redirect, NextMessageIsAPutAgain) {
  httpserver::Server server([](const httpserver::Request& r) {
    return r.target == "/start" ? httpserver::Redirect(303, "/seen") : httpserver::Status(200);
  });
  PutSender send = MakeSender(server.Url("/start"));
  ASSERT_TRUE(send(kMessage, "GNSSData").has_value());
  ASSERT_TRUE(send(kMessage, "GNSSData").has_value());
  const auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[1].method, "GET");
  EXPECT_EQ(reqs[2].method, "PUT");
  EXPECT_EQ(reqs[2].target, "/start");
  EXPECT_EQ(reqs[2].body, kBody);
}

// A chain of n redirects /r/n -> /r/n-1 -> ... -> /r/0, which answers 200.
httpserver::Handler Chain() {
  return [](const httpserver::Request& r) {
    const int n = std::stoi(r.target.substr(3));
    if (n == 0) return httpserver::Status(200);
    return httpserver::Redirect(307, "/r/" + std::to_string(n - 1));
  };
}

TEST(Redirect, TenAreFollowed) {
  httpserver::Server server(Chain());
  PutSender send = MakeSender(server.Url("/r/10"));
  ASSERT_TRUE(send(kMessage, "GNSSData").has_value());
  EXPECT_EQ(server.RequestCount(), 11u);
  for (const auto& r : server.Requests()) EXPECT_EQ(r.body, kBody);
}

TEST(Redirect, MoreThanTenFail) {
  httpserver::Server server(Chain());
  PutSender send = MakeSender(server.Url("/r/11"));
  auto res = send(kMessage, "GNSSData");
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().Text(), "failed to PUT GNSSData to IT: stopped after 10 redirects");
  EXPECT_EQ(server.RequestCount(), 11u);
}

TEST(Redirect, AbsoluteLocationToAnotherServer) {
  httpserver::Server target;
  httpserver::Server first(
      [&](const httpserver::Request&) { return httpserver::Redirect(308, target.Url("/moved")); });
  PutSender send = MakeSender(first.Url("/v1/x"));
  ASSERT_TRUE(send(kMessage, "GNSSData").has_value());
  ASSERT_EQ(target.RequestCount(), 1u);
  EXPECT_EQ(target.Requests()[0].method, "PUT");
  EXPECT_EQ(target.Requests()[0].body, kBody);
}

// A redirect status without a Location is the final answer; 3xx counts as success.
TEST(Redirect, WithoutLocationIsTheAnswer) {
  httpserver::Server server([](const httpserver::Request&) { return httpserver::Status(302); });
  PutSender send = MakeSender(server.Url("/x"));
  EXPECT_TRUE(send(kMessage, "GNSSData").has_value());
  EXPECT_EQ(server.RequestCount(), 1u);
}

// Only http and https: a redirect elsewhere fails and is not followed.
TEST(Redirect, ToAnotherSchemeFails) {
  httpserver::Server server(
      [](const httpserver::Request&) { return httpserver::Redirect(307, "file:///etc/passwd"); });
  PutSender send = MakeSender(server.Url("/x"));
  auto res = send(kMessage, "GNSSData");
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(server.RequestCount(), 1u);
}

// Two hops of 0.6 s each: the second runs out of the 1 s that both share.
TEST(Redirect, TimeOutCoversAllHops) {
  httpserver::Server server([](const httpserver::Request& r) {
    httpserver::Response res =
        r.target == "/a" ? httpserver::Redirect(307, "/b") : httpserver::Status(200);
    res.delay = 600ms;
    return res;
  });
  PutSender send = MakeSender(server.Url("/a"));
  auto res = send(kMessage, "GNSSData");
  ASSERT_FALSE(res.has_value()) << "each hop was given its own second";
  EXPECT_NE(res.error().Text().find("timed out"), std::string::npos) << res.error().Text();
  EXPECT_EQ(server.RequestCount(), 2u);
}

}  // namespace
}  // namespace position::itclient
