// Where a sender sends: the URL of its destination, unchanged and fixed when the sender is made;
// URLs that cannot be used send nothing, and a password in the URL stays out of the log.
#include <gtest/gtest.h>

#include <string>

#include "shared/itclient/put_sender.h"
#include "shared/itclient/records.h"
#include "testsupport/httpserver/httpserver.h"
#include "testsupport/logcapture/log_capture.h"

namespace position::itclient {
namespace {

struct Header {
  std::string rsu = "4711";
};
void WriteJson(jsonenc::Writer& w, const Header& h) {
  w.BeginObject();
  w.StringField("rollingStockNumber", h.rsu);
  w.EndObject();
}

TEST(SenderUrl, WholeUrlIsUsedUnchangedAndFixedWhenMade) {
  httpserver::Server server;
  Destination destination{server.Url("/custom/gnss?unit=1"), {}};
  PutSender send(destination, logging::Root(), nullptr);
  destination.url = "http://127.0.0.1:1/elsewhere";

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
    PutSender send(Destination{c.url, {}}, logging::Root(), nullptr);
    auto res = send(Header{}, "GNSSData");
    ASSERT_FALSE(res.has_value()) << c.url;
    EXPECT_TRUE(res.error().Text().starts_with(c.error)) << res.error().Text();
  }
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST(SenderUrl, PasswordStaysOutOfTheLog) {
  logcapture::LogCapture log;
  const std::string url =
      "http://user:topsecret@127.0.0.1:" + std::to_string(httpserver::ClosedPort()) + "/v1/x";
  PutSender send(Destination{url, {}}, logging::Root(), nullptr);
  EXPECT_FALSE(send(Header{}, "GNSSData").has_value());
  const auto lines = log.Records();
  ASSERT_FALSE(lines.empty());
  for (const auto& l : lines) {
    for (const auto& [k, v] : l.members) EXPECT_EQ(v.find("topsecret"), std::string::npos) << k;
    EXPECT_NE(l.Get("itURL").find("user:xxxxx@127.0.0.1"), std::string::npos);
  }
}

}  // namespace
}  // namespace position::itclient
