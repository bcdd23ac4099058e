// One PUT per message against a real local server: what goes on the wire, which statuses count as
// success, how failures read, the 1 s limit, and the connection kept between messages.
#include "shared/itclient/put_sender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "shared/itclient/records.h"
#include "testsupport/httpserver/httpserver.h"
#include "testsupport/logcapture/log_capture.h"

namespace position::itclient {
namespace {

using namespace std::chrono_literals;

struct SpeedMessage {
  TsbHeader header{"4711", "2023-06-27T14:16:57.123Z"};
  double speed = 87.3;
  MeasurementMetaData meta{"TCMS", "2023-06-27T14:16:57.124Z"};
};

void WriteJson(jsonenc::Writer& w, const SpeedMessage& m) {
  w.BeginObject();
  w.ObjectField("TSB-Header", m.header);
  w.FloatField("speed", m.speed);
  w.ObjectField("MeasurementMetaData", m.meta);
  w.EndObject();
}

constexpr const char* kSpeedBody =
    R"({"TSB-Header":{"rollingStockNumber":"4711","timeOfGeneration":"2023-06-27T14:16:57.123Z"},)"
    R"("speed":87.3,"MeasurementMetaData":{"source":"TCMS","timeOfMeasurement":)"
    R"("2023-06-27T14:16:57.124Z"}})";

class PutSenderTest : public ::testing::Test {
 protected:
  PutSender MakeSender(const std::string& url) {
    return PutSender(Destination{url, {}}, logging::Root().WithField("stream", "test"), dedup_);
  }

  std::shared_ptr<logging::LogDeduplicator> dedup_ = std::make_shared<logging::LogDeduplicator>();
  httpserver::Server server_;
};

TEST_F(PutSenderTest, PutsTheEncodedRecordAsJson) {
  PutSender send = MakeSender(server_.Url("/v1/rollingstockspeedoverground"));
  ASSERT_TRUE(send(SpeedMessage{}, "SpeedOverGround").has_value());
  ASSERT_EQ(server_.RequestCount(), 1u);
  const auto req = server_.Requests()[0];
  EXPECT_EQ(req.method, "PUT");
  EXPECT_EQ(req.target, "/v1/rollingstockspeedoverground");
  EXPECT_EQ(req.Header("Content-Type"), "application/json");
  EXPECT_EQ(req.Header("Content-Length"), std::to_string(std::string(kSpeedBody).size()));
  EXPECT_FALSE(req.Header("Expect").has_value());
  EXPECT_EQ(req.body, kSpeedBody);
}

struct StatusCase {
  unsigned status;
  std::string reason;  // sent by the server; empty for the usual one
  bool ok;
  std::string error;
};

TEST_F(PutSenderTest, StatusDecidesTheOutcome) {
  const StatusCase cases[] = {
      {200, "", true, ""},
      {201, "", true, ""},
      {204, "", true, ""},
      {299, "", true, ""},
      {304, "", true, ""},
      {399, "Odd", true, ""},
      {405, "", false, "failed to PUT SpeedOverGround to IT: 405 Method Not Allowed"},
      {418, "I'm a teapot", false, "failed to PUT SpeedOverGround to IT: 418 I'm a teapot"},
      {400, "", false, "failed to PUT SpeedOverGround to IT: 400 Bad Request"},
      {404, "", false, "failed to PUT SpeedOverGround to IT: 404 Not Found"},
      {500, "", false, "failed to PUT SpeedOverGround to IT: 500 Internal Server Error"},
      {503, "", false, "failed to PUT SpeedOverGround to IT: 503 Service Unavailable"},
      {503, "Down For Maintenance", false,
       "failed to PUT SpeedOverGround to IT: 503 Down For Maintenance"},
  };
  PutSender send = MakeSender(server_.Url("/v1/x"));
  for (const auto& c : cases) {
    server_.SetHandler([&](const httpserver::Request&) {
      httpserver::Response r = httpserver::Status(c.status, c.status == 304 ? "" : "body");
      r.reason = c.reason;
      return r;
    });
    auto res = send(SpeedMessage{}, "SpeedOverGround");
    EXPECT_EQ(res.has_value(), c.ok) << c.status << (res ? "" : res.error().Text());
    if (!c.ok && !res.has_value()) {
      EXPECT_EQ(res.error().Text(), c.error);
    }
  }
  EXPECT_EQ(server_.RequestCount(), std::size(cases));
}

TEST_F(PutSenderTest, FailureKeepsTheStatusAsItsCause) {
  server_.SetHandler([](const httpserver::Request&) { return httpserver::Status(404); });
  PutSender send = MakeSender(server_.Url("/v1/x"));
  auto res = send(SpeedMessage{}, "SpeedOverGround");
  ASSERT_FALSE(res.has_value());
  ASSERT_NE(res.error().Cause(), nullptr);
  EXPECT_EQ(res.error().Cause()->Text(), "404 Not Found");
}

// A server that takes the request and never answers: the send gives up after about 1 s.
TEST_F(PutSenderTest, StalledServerTimesOutAfterOneSecond) {
  server_.SetHandler([](const httpserver::Request&) { return httpserver::Stall(5s); });
  PutSender send = MakeSender(server_.Url("/v1/x"));
  const auto t0 = std::chrono::steady_clock::now();
  auto res = send(SpeedMessage{}, "SpeedOverGround");
  const auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().Text(), "failed to PUT SpeedOverGround to IT: PUT \"" +
                                    server_.Url("/v1/x") + "\": read from 127.0.0.1:" +
                                    std::to_string(server_.Port()) + ": timed out after 1000 ms");
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 4s) << "the stall of 5 s was waited out";
  EXPECT_EQ(server_.RequestCount(), 1u);
}

TEST_F(PutSenderTest, RefusedConnectionFails) {
  const std::string peer = "127.0.0.1:" + std::to_string(httpserver::ClosedPort());
  PutSender send = MakeSender("http://" + peer + "/x");
  auto res = send(SpeedMessage{}, "SpeedOverGround");
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().Text(), "failed to PUT SpeedOverGround to IT: PUT \"http://" + peer +
                                    "/x\": dial tcp " + peer + ": Connection refused");
}

// The endpoint's record: a delivered message ends the run of failures and dates the last success; a
// refused connection, an error status and a message that cannot be encoded are failures.
TEST_F(PutSenderTest, ReportsSuccessesAndFailuresInARow) {
  streamstatus::ItRecord record;
  std::atomic<unsigned> status{200};
  server_.SetHandler([&](const httpserver::Request&) { return httpserver::Status(status.load()); });
  const PutSender send(Destination{server_.Url("/v1/gnssdata"), {}, &record}, logging::Root(),
                       dedup_);
  const PutSender refused(
      Destination{
          "http://127.0.0.1:" + std::to_string(httpserver::ClosedPort()) + "/x", {}, &record},
      logging::Root(), dedup_);

  const auto before = streamstatus::Clock::now();
  ASSERT_TRUE(send(SpeedMessage{}, "GNSSData"));
  auto read = record.Read();
  ASSERT_TRUE(read.lastSuccess.has_value());
  EXPECT_GE(*read.lastSuccess, before);
  EXPECT_EQ(read.failuresInARow, 0u);
  const auto firstSuccess = *read.lastSuccess;

  status = 503;
  EXPECT_FALSE(send(SpeedMessage{}, "GNSSData"));
  EXPECT_FALSE(refused(SpeedMessage{}, "GNSSData"));
  EXPECT_FALSE(send(SpeedMessage{.speed = std::numeric_limits<double>::quiet_NaN()}, "GNSSData"));
  read = record.Read();
  EXPECT_EQ(read.failuresInARow, 3u);
  EXPECT_EQ(read.lastSuccess, firstSuccess);

  status = 204;
  ASSERT_TRUE(send(SpeedMessage{}, "GNSSData"));
  read = record.Read();
  EXPECT_EQ(read.failuresInARow, 0u);
  EXPECT_GE(*read.lastSuccess, firstSuccess);
}

// The server may close or keep the connection; with keep-alive every message after the first
// reuses the first connection.
TEST_F(PutSenderTest, ConnectionIsKeptBetweenMessages) {
  PutSender send = MakeSender(server_.Url("/v1/x"));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(send(SpeedMessage{}, "SpeedOverGround").has_value());
  EXPECT_EQ(server_.RequestCount(), 5u);
  EXPECT_EQ(server_.ConnectionCount(), 1u);
}

// After a failed exchange the next message still goes out (on a fresh connection if need be).
TEST_F(PutSenderTest, RecoversAfterATimeOut) {
  server_.SetHandler([](const httpserver::Request& r) {
    return r.target == "/stall" ? httpserver::Stall(3s) : httpserver::Status(200);
  });
  PutSender stalled = MakeSender(server_.Url("/stall"));
  PutSender fine = MakeSender(server_.Url("/fine"));
  EXPECT_FALSE(stalled(SpeedMessage{}, "SpeedOverGround").has_value());
  EXPECT_TRUE(fine(SpeedMessage{}, "SpeedOverGround").has_value());
  EXPECT_FALSE(stalled(SpeedMessage{}, "SpeedOverGround").has_value());
  EXPECT_TRUE(fine(SpeedMessage{}, "SpeedOverGround").has_value());
}

// A value JSON cannot represent: an error naming it, logged as a failure, and nothing sent.
TEST_F(PutSenderTest, UnrepresentableValueFailsWithoutSending) {
  logcapture::LogCapture log;
  PutSender send = MakeSender(server_.Url("/v1/x"));
  for (double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    SpeedMessage m;
    m.speed = bad;
    auto res = send(m, "SpeedOverGround");
    ASSERT_FALSE(res.has_value());
    EXPECT_EQ(res.error().Text(),
              std::string("failed to PUT SpeedOverGround to IT: json: unsupported value ") +
                  (std::isnan(bad) ? "NaN" : "+Inf") + " for \"speed\"");
  }
  EXPECT_EQ(server_.RequestCount(), 0u);
  const auto summary = log.Summary();
  ASSERT_GE(summary.size(), 2u);
  EXPECT_EQ(
      summary[1],
      "error: failed to PUT SpeedOverGround to IT: json: unsupported value NaN for \"speed\"");
}

// Two tasks sharing one sender: each exchange completes on its own.
TEST_F(PutSenderTest, SharedSenderServesSeveralTasks) {
  PutSender send = MakeSender(server_.Url("/v1/x"));
  std::atomic<int> ok{0};
  {
    std::vector<std::jthread> tasks;
    for (int t = 0; t < 3; ++t) {
      tasks.emplace_back([&] {
        for (int i = 0; i < 10; ++i) ok += send(SpeedMessage{}, "SpeedOverGround").has_value();
      });
    }
  }
  EXPECT_EQ(ok, 30);
  EXPECT_EQ(server_.RequestCount(), 30u);
}

}  // namespace
}  // namespace position::itclient
