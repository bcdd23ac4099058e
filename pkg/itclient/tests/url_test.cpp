// Where a sender sends: the default URL built from IT_HOST and the endpoint path, a whole URL
// from the endpoint's variable, both read once; URLs that cannot be used send nothing.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pkg/itclient/put_sender.h"
#include "pkg/itclient/records.h"
#include "testsupport/httpserver/httpserver.h"
#include "testsupport/logcapture/log_capture.h"
#include "testsupport/scopedenv/scoped_env.h"

namespace itclient {
namespace {

constexpr const char* kVar = "IT_TESTDATA_URL";

struct UrlCase {
  std::string name;
  std::optional<std::string> itHost;
  std::optional<std::string> urlVar;
  std::string endpoint;
  std::string want;
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }

class DefaultUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(DefaultUrlTest, UrlOfTheSender) {
  const UrlCase& c = GetParam();
  ScopedEnv host("IT_HOST", c.itHost);
  ScopedEnv var(kVar, c.urlVar);
  PutSender send = NewHttpPutSender(kVar, c.endpoint, logging::Root(), nullptr);
  EXPECT_EQ(send.Url(), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DefaultUrlTest,
    ::testing::Values(
        UrlCase{"LeadingSlash", "it.example", std::nullopt, "/v1/gnssdata",
                "http://it.example:8080/v1/gnssdata"},
        UrlCase{"NoLeadingSlash", "it.example", std::nullopt, "v1/gnssdata",
                "http://it.example:8080/v1/gnssdata"},
        UrlCase{"TwoSlashesKeepOne", "it.example", std::nullopt, "//v1/gnssdata",
                "http://it.example:8080//v1/gnssdata"},
        UrlCase{"EmptyHost", "", std::nullopt, "/v1/gnssdata", "http://:8080/v1/gnssdata"},
        UrlCase{"HostNotSet", std::nullopt, std::nullopt, "/v1/statedetermination",
                std::string("http://") + kDefaultItHost + ":8080/v1/statedetermination"},
        UrlCase{"WholeURLFromVariable", "it.example", "https://10.1.2.3:9443/custom/path?x=1",
                "/v1/gnssdata", "https://10.1.2.3:9443/custom/path?x=1"},
        UrlCase{"VariableSetEmpty", "it.example", "", "/v1/gnssdata", ""}),
    [](const auto& p) { return p.param.name; });

struct Header {
  std::string rsu = "4711";
};
void WriteJson(jsonenc::Writer& w, const Header& h) {
  w.BeginObject();
  w.StringField("rollingStockNumber", h.rsu);
  w.EndObject();
}

TEST(SenderUrl, WholeUrlIsUsedUnchangedAndReadOnce) {
  httpserver::Server server;
  ScopedEnv host("IT_HOST", "it.example");
  std::optional<ScopedEnv> var(std::in_place, kVar, server.Url("/custom/gnss?unit=1"));
  PutSender send = NewHttpPutSender(kVar, "/v1/gnssdata", logging::Root(), nullptr);
  var.reset();
  ScopedEnv changed(kVar, "http://127.0.0.1:1/elsewhere");

  ASSERT_TRUE(send(Header{}, "GNSSData").has_value());
  ASSERT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(server.Requests()[0].target, "/custom/gnss?unit=1");
  EXPECT_EQ(send.Url(), server.Url("/custom/gnss?unit=1"));
}

// An empty URL, one without a scheme or one of another scheme fails every send, and nothing
// reaches the server.
TEST(SenderUrl, UnusableUrlFailsWithoutSending) {
  httpserver::Server server;
  const std::string port = std::to_string(server.Port());
  struct Case {
    std::string url;
    std::string error;
  };
  const Case cases[] = {
      {"", "failed to PUT GNSSData to IT: parse \"\": "},
      {"127.0.0.1:" + port + "/v1/gnssdata", "failed to PUT GNSSData to IT: "},
      {"localhost:" + port + "/v1/gnssdata", "failed to PUT GNSSData to IT: "},
      {"ftp://127.0.0.1:" + port + "/v1/gnssdata",
       "failed to PUT GNSSData to IT: unsupported protocol scheme \"ftp\""},
  };
  for (const auto& c : cases) {
    ScopedEnv var(kVar, c.url);
    PutSender send = NewHttpPutSender(kVar, "/v1/gnssdata", logging::Root(), nullptr);
    auto res = send(Header{}, "GNSSData");
    ASSERT_FALSE(res.has_value()) << c.url;
    EXPECT_TRUE(res.error().Text().starts_with(c.error)) << res.error().Text();
  }
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST(SenderUrl, PasswordStaysOutOfTheLog) {
  logcapture::LogCapture log;
  ScopedEnv var(kVar, "http://user:topsecret@127.0.0.1:" +
                          std::to_string(httpserver::ClosedPort()) + "/v1/x");
  PutSender send = NewHttpPutSender(kVar, "/v1/x", logging::Root(), nullptr);
  EXPECT_FALSE(send(Header{}, "GNSSData").has_value());
  const auto lines = log.Records();
  ASSERT_FALSE(lines.empty());
  for (const auto& l : lines) {
    for (const auto& [k, v] : l.members) EXPECT_EQ(v.find("topsecret"), std::string::npos) << k;
    EXPECT_NE(l.Get("itURL").find("user:xxxxx@127.0.0.1"), std::string::npos);
  }
}

}  // namespace
}  // namespace itclient
