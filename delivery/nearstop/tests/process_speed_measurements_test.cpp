// The near-stop task against a real local HTTP server: one state message per speed, in order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <thread>

#include "delivery/nearstop/nearstop.h"
#include "testsupport/httpserver/httpserver.h"
#include "testsupport/logcapture/log_capture.h"

namespace position::nearstop {
namespace {

using namespace std::chrono_literals;

// Returns the first "value" string in a body, or an empty string when there is none, so a missing
// state fails the comparison.
std::string StateOf(const std::string& body) {
  std::smatch m;
  static const std::regex value(R"re("value":"([A-Za-z]+)")re");
  return std::regex_search(body, m, value) ? m[1].str() : "";
}

// The task on a thread of its own, as the TCMS client runs it, delivering to `it`; stopped at the
// end.
struct Task {
  // Destroying the jthread requests stop and joins, so the task's Receive returns nothing and the
  // loop ends.
  Task(const std::string& rsu, const httpserver::Server& it, speed::SpeedQueue& queue)
      : thread([rsu, destination = itclient::Destination{it.Url("/v1/statedetermination"), {}},
                &queue](std::stop_token stop) {
          ProcessSpeedMeasurements(rsu, destination, queue, stop);
        }) {}
  std::jthread thread;
};

TEST(ProcessSpeedMeasurements, SendsOneStateMessagePerSpeedInOrder) {
  httpserver::Server it;
  logcapture::LogCapture log;
  speed::SpeedQueue queue(speed::kSpeedQueueCapacity);
  Task task("4711", it, queue);

  // The repeated 87.26 shows an unchanged state still gets its own message.
  const double speeds[] = {5.0, 5.05, 0, -1, std::nan(""), 87.26, 87.26};
  const char* const want[] = {"Stopped", "Rolling", "Stopped", "Stopped",
                              "Rolling", "Rolling", "Rolling"};
  // 1687875417 seconds is 2023-06-27T14:16:57Z, which the body regex expects as stateTime with
  // ".000".
  const auto measured = std::chrono::system_clock::time_point(std::chrono::seconds(1687875417));
  for (double s : speeds) ASSERT_TRUE(queue.Send({s, measured}));
  ASSERT_TRUE(it.WaitForRequests(std::size(speeds), 10s));

  const auto requests = it.Requests();
  ASSERT_EQ(requests.size(), std::size(speeds));
  // timeOfGeneration is only checked for its shape because it is the time of sending.
  const std::regex body(
      R"re(\{"TSB-Header":\{"rollingStockNumber":"4711","timeOfGeneration":")re"
      R"re(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z"\},)re"
      R"re("StateDeterminationValues":\[\{"source":"TCMS","stateTime":"2023-06-27T14:16:57\.000Z",)re"
      R"re("name":"NearStop","value":"(Stopped|Rolling)","validity":true\}\]\})re");
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method, "PUT");
    EXPECT_EQ(requests[i].target, "/v1/statedetermination");
    EXPECT_EQ(requests[i].Header("Content-Type"), "application/json");
    EXPECT_TRUE(std::regex_match(requests[i].body, body)) << requests[i].body;
    EXPECT_EQ(StateOf(requests[i].body), want[i]) << "speed " << speeds[i];
  }
  EXPECT_EQ(
      log.WithMessageAndLevel("derivednearstop.ProcessSpeedMeasurements started", "info").size(),
      1u);
  const auto derived =
      log.WithMessagePrefix("derivednearstop.ProcessSpeedMeasurements received speed: ");
  ASSERT_EQ(derived.size(), std::size(speeds));
  // The first debug line's record text opens with the speed 5, shown as "{5 ".
  EXPECT_TRUE(derived[0].Message().starts_with(
      "derivednearstop.ProcessSpeedMeasurements received speed: {5 "))
      << derived[0].Message();
  EXPECT_TRUE(derived[0].Message().ends_with(". Derived NearStop: Stopped"))
      << derived[0].Message();
  // Raw gives the field as JSON, hence the quotes.
  EXPECT_EQ(derived[0].Raw("sensor"), "\"speedoverground\"");
}

TEST(ProcessSpeedMeasurements, AFailedDeliveryIsLoggedOnceAndTheNextSpeedsStillGoOut) {
  // Every request fails with 503 until the handler is cleared after the third.
  httpserver::Server it([](const httpserver::Request&) { return httpserver::Status(503); });
  logcapture::LogCapture log;
  speed::SpeedQueue queue(speed::kSpeedQueueCapacity);
  Task task("4711", it, queue);

  for (int i = 0; i < 3; ++i) ASSERT_TRUE(queue.Send({1.0, std::chrono::system_clock::now()}));
  ASSERT_TRUE(it.WaitForRequests(3, 10s));
  it.SetHandler({});
  ASSERT_TRUE(queue.Send({9.0, std::chrono::system_clock::now()}));
  ASSERT_TRUE(it.WaitForRequests(4, 10s));
  // The fourth PUT succeeds and is logged as resumed, while the three failures yield a single
  // error line.
  ASSERT_TRUE(log.WaitFor(
      [](const auto& lines) {
        for (const auto& l : lines) {
          if (l.Message() == "Resumed delivery of NearStop to IT") return true;
        }
        return false;
      },
      10s));
  EXPECT_EQ(
      log.WithMessageAndLevel("failed to PUT NearStop to IT: 503 Service Unavailable", "error")
          .size(),
      1u)
      << log.Text();
  // The fourth speed, 9.0, is above the threshold.
  EXPECT_EQ(StateOf(it.Requests().back().body), "Rolling");
}

TEST(ProcessSpeedMeasurements, WaitsForSpeedsAndEndsOnStop) {
  httpserver::Server it;
  speed::SpeedQueue queue(speed::kSpeedQueueCapacity);
  {
    Task task("4711", it, queue);
    // The sleep lets the task block in Receive before the scope ends.
    std::this_thread::sleep_for(50ms);
  }  // stopped and joined while waiting for a speed
  // An empty queue sends nothing, and stop still ends the wait.
  EXPECT_EQ(it.RequestCount(), 0u);
}

}  // namespace
}  // namespace position::nearstop
