// Requests through the proxies a sender is given, never for loopback targets. A second local
// server plays the proxy and records the absolute-form target a proxied request carries; the
// proxied host name is never resolved here.
#include "shared/itclient/proxy.h"

#include <gtest/gtest.h>

#include <string>

#include "shared/itclient/put_sender.h"
#include "shared/itclient/records.h"
#include "testsupport/httpserver/httpserver.h"
#include "testsupport/logcapture/log_capture.h"

namespace position::itclient {
namespace {

const TsbHeader kMessage{"4711", "t"};

PutSender MakeSender(const std::string& url, ProxySettings proxy) {
  return PutSender(Destination{url, std::move(proxy)}, logging::Root(), nullptr);
}

TEST(Proxy, HttpUrlsGoThroughTheHttpProxy) {
  httpserver::Server proxy;
  PutSender send = MakeSender("http://it.example:8080/v1/gnssdata", Proxies(proxy.Url(""), "", ""));
  ASSERT_TRUE(send(kMessage, "GNSSData").has_value());
  ASSERT_EQ(proxy.RequestCount(), 1u);
  EXPECT_EQ(proxy.Requests()[0].method, "PUT");
  EXPECT_EQ(proxy.Requests()[0].target, "http://it.example:8080/v1/gnssdata");
}

TEST(Proxy, LoopbackTargetsGoDirect) {
  httpserver::Server proxy;
  httpserver::Server it;
  const std::string port = std::to_string(it.Port());
  for (const std::string& url :
       {"http://127.0.0.1:" + port + "/v1/a", "http://localhost:" + port + "/v1/b"}) {
    PutSender send = MakeSender(url, Proxies(proxy.Url(""), proxy.Url(""), ""));
    EXPECT_TRUE(send(kMessage, "GNSSData").has_value()) << url;
  }
  EXPECT_EQ(proxy.RequestCount(), 0u);
  EXPECT_EQ(it.RequestCount(), 2u);
}

// An address of a documentation network: nothing answers there, so a request that goes direct
// fails to connect, while one that goes through the local proxy gets its answer.
constexpr const char* kUnreachableUrl = "http://192.0.2.1:8080/v1/x";
constexpr const char* kDialFailure =
    "failed to PUT GNSSData to IT: PUT \"http://192.0.2.1:8080/v1/x\": dial tcp 192.0.2.1:8080: ";

// An https proxy carries https URLs only: an http URL goes direct and fails there.
TEST(Proxy, AnHttpsProxyDoesNotCarryHttpUrls) {
  httpserver::Server proxy;
  PutSender send = MakeSender(kUnreachableUrl, Proxies("", proxy.Url(""), ""));
  auto res = send(kMessage, "GNSSData");
  ASSERT_FALSE(res.has_value());
  EXPECT_TRUE(res.error().Text().starts_with(kDialFailure)) << res.error().Text();
  EXPECT_EQ(proxy.RequestCount(), 0u);
}

// An exception with a port exempts that port of the host only.
TEST(Proxy, ExceptionWithAPortCoversThatPortOnly) {
  httpserver::Server proxy;
  {
    PutSender send = MakeSender(kUnreachableUrl, Proxies(proxy.Url(""), "", "192.0.2.1:9090"));
    EXPECT_TRUE(send(kMessage, "GNSSData").has_value());
    EXPECT_EQ(proxy.RequestCount(), 1u);
  }
  {
    PutSender send = MakeSender(kUnreachableUrl, Proxies(proxy.Url(""), "", "192.0.2.1:8080"));
    auto res = send(kMessage, "GNSSData");
    ASSERT_FALSE(res.has_value());
    EXPECT_TRUE(res.error().Text().starts_with(kDialFailure)) << res.error().Text();
    EXPECT_EQ(proxy.RequestCount(), 1u) << "the exempted request went to the proxy";
  }
}

// A proxy this client cannot speak to is reported once and left out; requests go direct and fail
// or succeed on their own merits, not with the proxy's error each time.
TEST(Proxy, UnusableProxyIsReportedOnceAndLeftOut) {
  for (const std::string& proxy :
       {std::string("https://user:secret@127.0.0.1:3128"), std::string("http://[::1")}) {
    SCOPED_TRACE(proxy);
    logcapture::LogCapture log;
    PutSender send = MakeSender(kUnreachableUrl, Proxies(proxy, "", ""));
    for (int i = 0; i < 3; ++i) {
      auto res = send(kMessage, "GNSSData");
      ASSERT_FALSE(res.has_value());
      EXPECT_TRUE(res.error().Text().starts_with(kDialFailure)) << res.error().Text();
    }
    int lines = 0;
    for (const auto& line : log.Records()) {
      if (!line.Message().starts_with("Proxy ")) continue;
      ++lines;
      EXPECT_EQ(line.Level(), "error");
      EXPECT_EQ(line.Get("itURL"), kUnreachableUrl);
      if (proxy.starts_with("https")) {
        EXPECT_EQ(line.Message(),
                  "Proxy https://user:xxxxx@127.0.0.1:3128 not used: only http proxies are "
                  "supported");
      }
    }
    EXPECT_EQ(lines, 1);
  }
}

// Each scheme has its own proxy, and loopback is added to whatever exceptions there are.
TEST(Proxies, EachSchemeItsProxyAndLoopbackAmongTheExceptions) {
  {
    const ProxySettings p = Proxies("http://proxy:3128", "", "it.example,.internal");
    EXPECT_EQ(ProxyFor(p, "http"), "http://proxy:3128");
    EXPECT_EQ(ProxyFor(p, "https"), "");
    EXPECT_EQ(p.noProxy, "it.example,.internal,localhost,127.0.0.0/8,::1");
  }
  {
    const ProxySettings p = Proxies("", "http://secure:3128", "");
    EXPECT_EQ(ProxyFor(p, "http"), "");
    EXPECT_EQ(ProxyFor(p, "https"), "http://secure:3128");
    EXPECT_EQ(p.noProxy, "localhost,127.0.0.0/8,::1");
  }
}

}  // namespace
}  // namespace position::itclient
