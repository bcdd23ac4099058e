// The URL parts a request is built from, the resolution of a redirect's Location, and the
// exceptions of the proxy list.
#include <gtest/gtest.h>

#include <string>

#include "shared/itclient/http_client.h"
#include "shared/itclient/proxy.h"
#include "shared/itclient/url.h"

namespace position::itclient {
namespace {

struct ParseCase {
  std::string url;
  std::string host;
  unsigned port;
  std::string hostPort;  // as the Host header carries it
  std::string target;
};

TEST(ParseUrl, Parts) {
  const ParseCase cases[] = {
      {"http://it.example/v1/x", "it.example", 80, "it.example", "/v1/x"},
      {"HTTP://IT.Example:8080", "it.example", 8080, "it.example:8080", "/"},
      {"https://10.1.2.3:9443/p?x=1&y=2#frag", "10.1.2.3", 9443, "10.1.2.3:9443", "/p?x=1&y=2"},
      {"https://it:443/", "it", 443, "it", "/"},
      {"http://it?q", "it", 80, "it", "/?q"},
      {"http://[::1]:8080/v1", "::1", 8080, "[::1]:8080", "/v1"},
      {"http://[FE80::1:2]/", "fe80::1:2", 80, "[fe80::1:2]", "/"},
      {"http://it/caf\xc3\xa9", "it", 80, "it", "/caf%C3%A9"},
  };
  for (const auto& c : cases) {
    auto u = ParseUrl(c.url);
    ASSERT_TRUE(u.has_value()) << c.url << ": " << u.error().Text();
    EXPECT_EQ(u->host, c.host) << c.url;
    EXPECT_EQ(u->port, c.port) << c.url;
    EXPECT_EQ(u->HostPort(), c.hostPort) << c.url;
    EXPECT_EQ(u->target, c.target) << c.url;
    EXPECT_FALSE(u->hasUserInfo) << c.url;
  }
}

TEST(ParseUrl, UserInformationIsDecoded) {
  auto u = ParseUrl("http://user:p%40ss%20w@it:8080/v1");
  ASSERT_TRUE(u.has_value());
  EXPECT_TRUE(u->hasUserInfo);
  EXPECT_EQ(u->user, "user");
  EXPECT_EQ(u->password, "p@ss w");
  EXPECT_EQ(u->host, "it");
  EXPECT_EQ(u->Absolute(), "http://it:8080/v1") << "no user information towards a proxy";
  EXPECT_EQ(BasicAuthorization(u->user, u->password), "Basic dXNlcjpwQHNzIHc=");
}

TEST(ParseUrl, Refused) {
  struct Case {
    std::string url;
    std::string error;
  };
  const Case cases[] = {
      {"", "parse \"\": empty URL"},
      {"/v1/gnssdata", "parse \"/v1/gnssdata\": missing protocol scheme"},
      {"127.0.0.1:8080/v1", "parse \"127.0.0.1:8080/v1\": missing protocol scheme"},
      {"http//bad", "parse \"http//bad\": missing protocol scheme"},
      {"it-backend/v1", "parse \"it-backend/v1\": missing protocol scheme"},
      {"localhost:8080/v1", "unsupported protocol scheme \"localhost\""},
      {"ftp://it/x", "unsupported protocol scheme \"ftp\""},
      {"file:///etc/passwd", "unsupported protocol scheme \"file\""},
      {"http:/it/x", "parse \"http:/it/x\": missing host"},
      {"http://:8080/v1", "parse \"http://:8080/v1\": missing host"},
      {"http://it:0/", "parse \"http://it:0/\": invalid port"},
      {"http://it:65536/", "parse \"http://it:65536/\": invalid port"},
      {"http://it:8o/", "parse \"http://it:8o/\": invalid port"},
      {"http://[::1/", "parse \"http://[::1/\": missing ']' in host"},
      {"http://[nope]/", "parse \"http://[nope]/\": invalid IPv6 address"},
      {"http://[::1]x/", "parse \"http://[::1]x/\": invalid port"},
      {"http://it/a b", "parse \"http://it/a b\": invalid character in URL"},
      {"http://it/a\r\nX-Injected: 1",
       "parse \"http://it/a\r\nX-Injected: 1\": invalid character in URL"},
      {"http://i<t>/", "parse \"http://i<t>/\": invalid character in host name"},
      {"http://u:secret@it:99999/", "parse \"http://u:xxxxx@it:99999/\": invalid port"},
  };
  for (const auto& c : cases) {
    auto u = ParseUrl(c.url);
    ASSERT_FALSE(u.has_value()) << c.url;
    EXPECT_EQ(u.error().Text(), c.error);
  }
}

struct ResolveCase {
  std::string base;
  std::string location;
  std::string want;
};

TEST(ResolveReference, LocationSeenFromTheRequestUrl) {
  const std::string base = "http://u:pw@it:8080/v1/gnss/data?x=1";
  const ResolveCase cases[] = {
      {base, "https://other:9443/new?y=2", "https://other:9443/new?y=2"},
      {base, "//other/new", "http://other/new"},
      {base, "/final", "http://u:pw@it:8080/final"},
      {base, "/final?z=3", "http://u:pw@it:8080/final?z=3"},
      {base, "moved", "http://u:pw@it:8080/v1/gnss/moved"},
      {base, "moved?k=v", "http://u:pw@it:8080/v1/gnss/moved?k=v"},
      {base, "./moved", "http://u:pw@it:8080/v1/gnss/moved"},
      {base, "../up", "http://u:pw@it:8080/v1/up"},
      {base, "../../../../top", "http://u:pw@it:8080/top"},
      {base, "?only=query", "http://u:pw@it:8080/v1/gnss/data?only=query"},
      {base, "", "http://u:pw@it:8080/v1/gnss/data?x=1"},
      {base, "#frag", "http://u:pw@it:8080/v1/gnss/data?x=1"},
      {base, "/a/./b/../c", "http://u:pw@it:8080/a/c"},
      {"http://it", "next", "http://it/next"},
      {"http://it/dir/", "next", "http://it/dir/next"},
      {base, "file:///etc/passwd", "file:///etc/passwd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResolveReference(c.base, c.location), c.want) << c.location;
  }
}

TEST(NoProxyFor, ExceptionList) {
  ProxySettings p;
  p.noProxy = "it.example, .internal,10.0.0.0/8,192.168.1.7,[fd00::1],localhost,127.0.0.0/8,::1";
  const std::pair<std::string, bool> cases[] = {
      {"it.example", true},  {"a.it.example", true}, {"notit.example", false}, {"x.internal", true},
      {"internal", true},    {"internal.x", false},  {"10.1.2.3", true},       {"11.1.2.3", false},
      {"192.168.1.7", true}, {"192.168.1.8", false}, {"fd00::1", true},        {"fd00::2", false},
      {"localhost", true},   {"127.0.0.1", true},    {"127.5.6.7", true},      {"::1", true},
      {"it-backend", false}, {"example", false},
  };
  for (const auto& [host, want] : cases) EXPECT_EQ(NoProxyFor(p, host, 8080), want) << host;
  ProxySettings all;
  all.noProxy.push_back('*');
  EXPECT_TRUE(NoProxyFor(all, "anything", 8080));
}

// An entry with a port covers the host (and its subdomains) on that port only.
TEST(NoProxyFor, EntryWithAPort) {
  ProxySettings p;
  p.noProxy = "it.example:8080,10.1.2.3:9090,[fd00::1]:8443,fd00::2,bad:port,empty:";
  struct Case {
    std::string host;
    std::uint16_t port;
    bool covered;
  };
  const Case cases[] = {
      {"it.example", 8080, true}, {"a.it.example", 8080, true}, {"it.example", 8081, false},
      {"it.example", 80, false},  {"10.1.2.3", 9090, true},     {"10.1.2.3", 8080, false},
      {"fd00::1", 8443, true},    {"fd00::1", 443, false},      {"fd00::2", 1234, true},
      {"bad", 8080, false},       {"empty", 8080, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NoProxyFor(p, c.host, c.port), c.covered) << c.host << ":" << c.port;
  }
}

}  // namespace
}  // namespace position::itclient
