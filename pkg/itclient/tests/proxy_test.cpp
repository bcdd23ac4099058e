// Proxies from HTTP_PROXY or http_proxy, never for loopback targets. A second local server plays
// the proxy and records the absolute-form target a proxied request carries; the proxied host name
// is never resolved here.
#include "pkg/itclient/proxy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pkg/itclient/put_sender.h"
#include "pkg/itclient/records.h"
#include "pkg/itclient/tests/log_lines.h"
#include "testsupport/httpserver/httpserver.h"

namespace itclient {
namespace {

constexpr const char* kVar = "IT_TESTDATA_URL";
const TSBHeader kMessage{"4711", "t"};

struct ProxyEnv {
  ScopedEnv upper, lower, upperS, lowerS, noUpper, noLower;
  ProxyEnv(std::optional<std::string> httpUpper, std::optional<std::string> httpLower,
           std::optional<std::string> noProxy = std::nullopt)
      : upper("HTTP_PROXY", std::move(httpUpper)),
        lower("http_proxy", std::move(httpLower)),
        upperS("HTTPS_PROXY", std::nullopt),
        lowerS("https_proxy", std::nullopt),
        noUpper("NO_PROXY", std::move(noProxy)),
        noLower("no_proxy", std::nullopt) {}
};

PutSender MakeSender(const std::string& url) {
  ScopedEnv var(kVar, url);
  return NewHTTPPUTSender(kVar, "/v1/x", logging::Root(), nullptr);
}

TEST(Proxy, UpperCaseVariableIsUsed) {
  httpserver::Server proxy;
  ProxyEnv env(proxy.URL(""), std::nullopt);
  PutSender send = MakeSender("http://it.example:8080/v1/gnssdata");
  ASSERT_TRUE(send(kMessage, "GNSSData").has_value());
  ASSERT_EQ(proxy.RequestCount(), 1u);
  EXPECT_EQ(proxy.Requests()[0].method, "PUT");
  EXPECT_EQ(proxy.Requests()[0].target, "http://it.example:8080/v1/gnssdata");
}

TEST(Proxy, LowerCaseVariableIsUsed) {
  httpserver::Server proxy;
  ProxyEnv env(std::nullopt, proxy.URL(""));
  PutSender send = MakeSender("http://it.example:8080/v1/gnssdata");
  ASSERT_TRUE(send(kMessage, "GNSSData").has_value());
  EXPECT_EQ(proxy.RequestCount(), 1u);
}

TEST(Proxy, UpperCaseWinsOverLowerCase) {
  httpserver::Server upper;
  httpserver::Server lower;
  ProxyEnv env(upper.URL(""), lower.URL(""));
  PutSender send = MakeSender("http://it.example:8080/v1/gnssdata");
  ASSERT_TRUE(send(kMessage, "GNSSData").has_value());
  EXPECT_EQ(upper.RequestCount(), 1u);
  EXPECT_EQ(lower.RequestCount(), 0u);
}

TEST(Proxy, LoopbackTargetsGoDirect) {
  httpserver::Server proxy;
  httpserver::Server it;
  ProxyEnv env(proxy.URL(""), proxy.URL(""));
  const std::string port = std::to_string(it.Port());
  for (const std::string& url :
       {"http://127.0.0.1:" + port + "/v1/a", "http://localhost:" + port + "/v1/b"}) {
    PutSender send = MakeSender(url);
    EXPECT_TRUE(send(kMessage, "GNSSData").has_value()) << url;
  }
  EXPECT_EQ(proxy.RequestCount(), 0u);
  EXPECT_EQ(it.RequestCount(), 2u);
}

TEST(Proxy, SettingsFromTheEnvironment) {
  {
    ProxyEnv env("http://proxy:3128", "http://other:3128", "it.example,.internal");
    const ProxySettings p = ProxyFromEnvironment();
    EXPECT_EQ(ProxyFor(p, "http"), "http://proxy:3128");
    EXPECT_EQ(ProxyFor(p, "https"), "");
    EXPECT_EQ(p.noProxy, "it.example,.internal,localhost,127.0.0.0/8,::1");
  }
  {
    ProxyEnv env("", "http://lower:3128");  // an empty value counts as unset
    ScopedEnv https("https_proxy", "http://secure:3128");
    const ProxySettings p = ProxyFromEnvironment();
    EXPECT_EQ(ProxyFor(p, "http"), "http://lower:3128");
    EXPECT_EQ(ProxyFor(p, "https"), "http://secure:3128");
    EXPECT_EQ(p.noProxy, "localhost,127.0.0.0/8,::1");
  }
}

}  // namespace
}  // namespace itclient
