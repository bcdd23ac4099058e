// What an outage and its end look like in the log: one error line for the first failure, sparse
// repeats, a new error for a new cause, and one "Resumed delivery" line after start and after each
// run of failures, all with the stream's fields and the message body.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "shared/itclient/put_sender.h"
#include "shared/itclient/records.h"
#include "testsupport/httpserver/httpserver.h"
#include "testsupport/logcapture/log_capture.h"

namespace position::itclient {
namespace {

TEST(LogCadence, OutageAndRecovery) {
  std::atomic<unsigned> status{200};
  httpserver::Server server(
      [&](const httpserver::Request&) { return httpserver::Status(status.load()); });
  logcapture::LogCapture log;
  auto dedup = std::make_shared<logging::LogDeduplicator>();
  PutSender send(Destination{server.Url("/v1/gnssdata"), {}},
                 logging::Root().WithField("stream", "gnss"), dedup);

  const TsbHeader message{"4711", "2023-06-27T14:16:16.250Z"};
  auto sendWith = [&](unsigned code, int times) {
    status = code;
    for (int i = 0; i < times; ++i) (void)send(message, "GNSSData");
  };
  sendWith(200, 2);
  sendWith(404, 7);
  sendWith(503, 1);
  sendWith(200, 1);
  sendWith(404, 1);
  sendWith(200, 1);

  const std::string e404 = "failed to PUT GNSSData to IT: 404 Not Found";
  const std::string e503 = "failed to PUT GNSSData to IT: 503 Service Unavailable";
  const std::string resumed = "Resumed delivery of GNSSData to IT";
  const std::vector<std::string> want = {
      "info: " + resumed,
      "error: " + e404,
      "debug: (repeated 2x) [" + e404 + "]",
      "debug: (repeated 3x) [" + e404 + "]",
      "debug: (repeated 4x) [" + e404 + "]",
      "warning: (repeated 5x) [" + e404 + "]",
      "debug: (repeated 6x) [" + e404 + "]",
      "error: " + e503,
      "info: " + resumed,
      "error: " + e404,
      "info: " + resumed,
  };
  std::vector<std::string> got;
  int posting = 0;
  for (const auto& line : log.Records()) {
    EXPECT_EQ(line.Get("stream"), "gnss");
    EXPECT_EQ(line.Get("itURL"), server.Url("/v1/gnssdata"));
    EXPECT_EQ(line.Get("measurement"),
              R"({"rollingStockNumber":"4711","timeOfGeneration":"2023-06-27T14:16:16.250Z"})");
    if (line.Message() == "Posting GNSSData to IT") {
      EXPECT_EQ(line.Level(), "debug");
      ++posting;
      continue;
    }
    got.push_back(line.Level() + ": " + line.Message());
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(posting, 13);
}

}  // namespace
}  // namespace position::itclient
