// The GNSS flow with a real local HTTP server as the IT back end and a recording publish function:
// what is delivered and when, throttling to its period, the IT breaker opening on a failing back
// end and closing when it recovers, and the chain monitoring lines on every run.
#include "delivery/gnss/gnss_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "shared/chainmonitoring/chainmonitoring.h"
#include "shared/circuitbreaker/tests/fake_clock.h"
#include "shared/circuitbreaker/tests/minute_rules.h"
#include "shared/streamstatus/status.h"
#include "testsupport/eventually/eventually.h"
#include "testsupport/httpserver/httpserver.h"
#include "testsupport/logcapture/log_capture.h"
#include "testsupport/measurements/typical_measurement.h"
#include "testsupport/tempdir/temp_dir.h"

namespace position::gnss {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

using eventually::Eventually;

// The throttles' clock in the tests that move it: a plain function, as a throttle takes one. It
// stays far from the clock's zero point, which a throttle reads as "never released".
std::atomic<throttle::Throttler::Clock::rep> throttleTicks{0};

throttle::Throttler::Clock::time_point ThrottleNow() {
  return throttle::Throttler::Clock::time_point(
      throttle::Throttler::Clock::duration(throttleTicks));
}

void SetThrottleClock(nanoseconds sinceStart) {
  throttleTicks = duration_cast<throttle::Throttler::Clock::duration>(1000h + sinceStart).count();
}

// A measurement told apart from others by its latitude.
Measurement Fix(double latitude) {
  Measurement m = measurements::Typical();
  m.position.latitude = latitude;
  m.position.longitude = 8.3;
  return m;
}

// The latitude of an IT body, as sent.
std::string LatitudeOf(const std::string& body) {
  const auto at = body.find("\"latitude\":");
  if (at == std::string::npos) return {};
  const auto end = body.find(',', at);
  return body.substr(at + 11, end - at - 11);
}

// Records the publish calls.
class Publications {
 public:
  std::function<SendResult(const Measurement&)> Function() {
    return [this](const Measurement& m) {
      std::lock_guard lock(sentMutex_);
      sent_.push_back(m);
      return SendResult(PositionMessage{});
    };
  }
  std::size_t Count() {
    std::lock_guard lock(sentMutex_);
    return sent_.size();
  }
  std::vector<Measurement> All() {
    std::lock_guard lock(sentMutex_);
    return sent_;
  }

 private:
  std::mutex sentMutex_;
  std::vector<Measurement> sent_;  // guarded by sentMutex_
};

class FlowTest : public ::testing::Test {
 protected:
  // The routes as the service gives them: IT to the local server (without a proxy), and the
  // recording publish function.
  FlowSettings Settings(nanoseconds period) {
    return FlowSettings{
        .period = period,
        .makeItDelivery =
            [url = server_.Url("/v1/gnssdata")](std::shared_ptr<logging::LogDeduplicator> dedup,
                                                const logging::Entry& logger) {
              return PostGnssDataToIt(itclient::Destination{url, {}}, std::move(dedup), logger);
            },
        .publish = publications_.Function(),
    };
  }

  std::unique_ptr<Flow> MakeFlow(nanoseconds period, nanoseconds breakerTimeout = 0ns,
                                 circuitbreaker::testing::FakeClock* breakerClock = nullptr) {
    FlowSettings settings = Settings(period);
    settings.breakerTimeout = breakerTimeout;
    if (breakerClock != nullptr) settings.breakerClock = breakerClock->Func();
    settings.itBreakerRandom = [] { return 0.5; };  // the IT breaker rests 90 % of its time-out
    return std::make_unique<Flow>(stream_, monitoring_, settings);
  }

  void Put(const Measurement& m) { ASSERT_TRUE(stream_.Send(m, std::stop_token{})); }

  // A flow whose throttles read the clock the test moves, fed through a hand-over: HandOver
  // returns once the flow has taken the fix, so the flow has triggered on every earlier fix by
  // then, each at the instant the clock showed.
  std::unique_ptr<Flow> MakeClockedFlow(nanoseconds period, nanoseconds breakerTimeout = 0ns) {
    FlowSettings settings = Settings(period);
    settings.breakerTimeout = breakerTimeout;
    settings.throttleClock = &ThrottleNow;
    return std::make_unique<Flow>(handOver, monitoring_, settings);
  }

  void HandOver(const Measurement& m) { ASSERT_TRUE(handOver.Send(m, std::stop_token{})); }

  // The latitudes sent to IT and published, in order.
  std::vector<std::string> ItLatitudes() {
    std::vector<std::string> latitudes;
    for (const auto& r : server_.Requests()) latitudes.push_back(LatitudeOf(r.body));
    return latitudes;
  }
  std::vector<double> PublishedLatitudes() {
    std::vector<double> latitudes;
    for (const auto& m : publications_.All()) latitudes.push_back(m.position.latitude);
    return latitudes;
  }

  // The position metrics, flushed every 20 ms once a test starts the client.
  const tempdir::TempDir spool_{"gnss-flow-spool"};
  const tempdir::TempDir spoolTmp_{"gnss-flow-spool-tmp"};
  chainmonitoring::ChainMonitoring monitoring_{
      chainmonitoring::Settings{.service = "position",
                                .spoolDirectory = spool_.Path(),
                                .tempDirectory = spoolTmp_.Path(),
                                .flushInterval = 20ms}};
  httpserver::Server server_;
  Publications publications_;
  GnssStream stream_{20};
  GnssStream handOver{0};
};

TEST_F(FlowTest, DeliversNothingBeforeTheFirstMeasurementThenThatMeasurementOnBothRoutes) {
  SetThrottleClock(0ms);
  auto flow = MakeClockedFlow(200ms);
  // Two periods pass before the first fix: a flow that sent the zero record on its own would have
  // sent it by now, and would send the fix as a second record.
  SetThrottleClock(400ms);
  HandOver(Fix(47.5));
  ASSERT_TRUE(server_.WaitForRequests(1, 10s));
  ASSERT_TRUE(Eventually([&] { return publications_.Count() >= 1; }));
  const auto request = server_.Requests().front();
  EXPECT_EQ(request.method, "PUT");
  EXPECT_EQ(request.target, "/v1/gnssdata");
  EXPECT_EQ(LatitudeOf(request.body), "47.5");
  EXPECT_NE(request.body.find(R"("rollingStockNumber":"4711")"), std::string::npos);

  // The next fix, just over a period later, makes the next run. Once it has arrived on both
  // routes, so has everything each route sent before it.
  SetThrottleClock(600ms + 1ns);
  HandOver(Fix(48.5));
  ASSERT_TRUE(Eventually([&] { return ItLatitudes().size() >= 2 && publications_.Count() >= 2; }));
  EXPECT_EQ(ItLatitudes(), (std::vector<std::string>{"47.5", "48.5"}));
  EXPECT_EQ(PublishedLatitudes(), (std::vector<double>{47.5, 48.5}));
}

TEST_F(FlowTest, ThrottlesBothRoutesAndAlwaysDeliversAStoredMeasurement) {
  SetThrottleClock(0ms);
  auto flow = MakeClockedFlow(200ms);
  HandOver(Fix(1));
  ASSERT_TRUE(Eventually([&] { return ItLatitudes().size() == 1 && publications_.Count() == 1; }));

  // A burst far faster than the period, up to its very end: a fix within the period after the
  // run, or exactly one period after it, makes no run on either route.
  for (int i = 2; i <= 100; ++i) {
    SetThrottleClock(2ms * (i - 1));
    HandOver(Fix(i));
  }
  SetThrottleClock(200ms);
  // Once the period has passed, the next measurement goes out at once on both routes: it is the
  // one stored last. It is handed over twice: the first copy's triggers read the end of the period
  // or the instant after it, the second copy's the instant after it, so exactly one of the two
  // makes the run, whichever it is.
  HandOver(Fix(123.5));
  SetThrottleClock(200ms + 1ns);
  HandOver(Fix(123.5));
  ASSERT_TRUE(Eventually([&] { return ItLatitudes().size() >= 2 && publications_.Count() >= 2; }));
  EXPECT_EQ(ItLatitudes(), (std::vector<std::string>{"1", "123.5"}));
  EXPECT_EQ(PublishedLatitudes(), (std::vector<double>{1, 123.5}));
}

TEST_F(FlowTest, TheRoutesDoNotHoldUpTheQueue) {
  // A back end that answers only after its time-out: the queue still drains.
  server_.SetHandler([](const httpserver::Request&) { return httpserver::Stall(3s); });
  auto flow = MakeFlow(1h);
  for (int i = 0; i < 200; ++i) Put(Fix(i));  // ten times the queue's capacity
  ASSERT_TRUE(server_.WaitForRequests(1, 10s));
  EXPECT_EQ(server_.RequestCount(), 1u);
}

// A publish that hangs (a send waiting out its 5 s deadline, a set-up waiting for the broker) holds
// up its own route only: IT gets every later fix meanwhile.
TEST_F(FlowTest, ASlowPublishDoesNotDelayItDeliveries) {
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::atomic<int> publishing{0};
  FlowSettings settings = Settings(100ms);
  settings.publish = [&](const Measurement&) {
    ++publishing;
    released.wait();
    return SendResult(PositionMessage{});
  };
  auto flow = std::make_unique<Flow>(stream_, monitoring_, settings);
  // However the test ends, the publish returns before the flow is destroyed.
  struct Unblock {
    std::promise<void>& release;
    ~Unblock() { release.set_value(); }
  } unblock{release};
  Put(Fix(1));
  ASSERT_TRUE(Eventually([&] { return publishing.load() == 1; }));
  // Fixes keep coming, as from an antenna (a trigger within a period of the last run is dropped).
  for (int i = 2; i <= 5; ++i) {
    const bool reached = Eventually([&] {
      Put(Fix(i));
      const auto requests = server_.Requests();
      return !requests.empty() && LatitudeOf(requests.back().body) == std::to_string(i);
    });
    ASSERT_TRUE(reached) << "fix " << i << " did not reach IT while the publish hung";
  }
  EXPECT_EQ(publishing.load(), 1);
}

TEST_F(FlowTest, StartMessageGivesWholeSeconds) {
  const std::vector<std::pair<nanoseconds, std::string>> cases = {
      {500ms, "0"}, {3s, "3"}, {2999ms, "2"}, {0s, "0"}, {1min, "60"}};
  for (const auto& [period, want] : cases) {
    logcapture::LogCapture log(logging::Level::Trace);
    auto flow = MakeFlow(period);
    const std::string message =
        "Throttling delivery of GNSSDATA to IT to once every " + want + " seconds.";
    EXPECT_EQ(log.Count("info", message), 1) << period.count();
    EXPECT_EQ(log.Find(message).Get("stream"), "gnss");
  }
}

constexpr const char* kItOpened = "gnss postToIT circuit breaker has been opened, backing off";
constexpr const char* kItHalfOpened =
    "gnss postToIT circuit breaker has been half-opened, attempting to send";
constexpr const char* kItClosed = "gnss postToIT circuit breaker has been closed, resuming sending";

// The IT breaker's state as the log has told it so far.
std::string ItBreakerPhase(const logcapture::LogCapture& log) {
  std::string phase = "closed";
  for (const auto& r : log.Records()) {
    if (r.Message() == kItOpened) phase = "open";
    if (r.Message() == kItHalfOpened) phase = "half-open";
    if (r.Message() == kItClosed) phase = "closed";
  }
  return phase;
}

TEST_F(FlowTest, ItBreakerOpensAfterSixFailuresRestsThenClosesWhenTheBackEndRecovers) {
  logcapture::LogCapture log(logging::Level::Trace);
  std::mutex phasesMutex;
  std::vector<std::string> phases;  // the breaker's phase at each request
  // The back end fails the first six requests and recovers at once: the breaker still rests.
  server_.SetHandler([&](const httpserver::Request&) {
    std::lock_guard lock(phasesMutex);
    phases.push_back(ItBreakerPhase(log));
    return httpserver::Status(phases.size() <= 6 ? 503 : 200);
  });
  auto phasesNow = [&] {
    std::lock_guard lock(phasesMutex);
    return phases;
  };

  // The breakers keep their own 60 s rules on a clock the test moves; the IT breaker's rest is
  // spread, and the draw of 0.5 makes it 54 s.
  circuitbreaker::testing::FakeClock clock;
  auto flow = MakeFlow(10ms, 0ns, &clock);
  std::atomic<bool> feeding{true};
  std::jthread feeder([&] {
    for (int i = 0; feeding; ++i) {
      if (!stream_.Send(Fix(i % 90), std::stop_token{})) return;
      std::this_thread::sleep_for(5ms);
    }
  });

  ASSERT_TRUE(Eventually([&] { return log.Count(kItOpened) == 1; }, 20s));
  // The metrics keep following the measurements while the route rests.
  auto latitude = [&] { return monitoring_.GaugeValue("FromRS_GNSS", "Latitude"); };
  const auto before = latitude();
  ASSERT_TRUE(before);
  EXPECT_TRUE(Eventually([&] { return latitude() != before; }));
  EXPECT_EQ(phasesNow().size(), 6u) << "a request went out while the breaker rested";

  clock.Advance(53s);
  const auto later = latitude();
  EXPECT_TRUE(Eventually([&] { return latitude() != later; }));
  EXPECT_EQ(log.Count(kItHalfOpened), 0) << "half-open before the 54 s rest was over";
  clock.Advance(1s);
  ASSERT_TRUE(Eventually([&] { return log.Count(kItClosed) == 1; }, 20s));
  EXPECT_EQ(log.Count(kItHalfOpened), 1);
  ASSERT_TRUE(Eventually([&] { return phasesNow().size() >= 15; }));
  feeding = false;
  feeder.join();
  flow.reset();

  // Six failures while closed, none while open, then five successes while half-open close it.
  const auto seen = phasesNow();
  ASSERT_GE(seen.size(), 11u);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const std::string want = i < 6 ? "closed" : i < 11 ? "half-open" : "closed";
    EXPECT_EQ(seen[i], want) << "request " << i;
  }

  // The breaker's lines carry the flow's fields, and the trace line both states.
  bool traced = false;
  for (const auto& r : log.Records()) {
    if (r.Message() == kItOpened) {
      EXPECT_EQ(r.Level(), "debug");
      EXPECT_EQ(r.Get("sensor"), "gnss");
      EXPECT_EQ(r.Get("device"), "ccu");
      EXPECT_EQ(r.Get("antenna"), "gnss postToIT");
    }
    if (r.Message() ==
        "Current gnss postToIT circuit breaker state: open, previous circuit breaker state: "
        "closed") {
      EXPECT_EQ(r.Level(), "trace");
      traced = true;
    }
  }
  EXPECT_TRUE(traced);
}

// The GNSS breakers as the flow makes them by default, on a clock the test moves: the sixth
// failure in a row within 60 s opens it, the counts start afresh after 60 s, and it rests 60 s.
TEST(GetCircuitBreaker, DefaultCountingIntervalAndOpenTime) {
  circuitbreaker::testing::FakeClock clock;
  const std::chrono::nanoseconds timeout = FlowSettings{}.breakerTimeout;
  auto cb = circuitbreaker::testing::ExpectMinuteRules(
      clock, [&] { return GetCircuitBreaker("gnss postGNSSDataToIT", timeout, clock.Func()); });
  // Five successes in a row close it.
  for (int i = 0; i < 5; ++i) (void)cb->Execute([]() -> errors::Result<void> { return {}; });
  EXPECT_EQ(cb->GetState(), circuitbreaker::State::Closed);
}

TEST(GetCircuitBreaker, FailingPublishNeverOpensTheAmqpBreaker) {
  logcapture::LogCapture log(logging::Level::Trace);
  std::atomic<int> calls{0};
  FlowSettings settings;
  settings.period = 0s;
  settings.makeItDelivery = [](auto, const logging::Entry&) -> ItDelivery {
    return [](const Measurement&) -> errors::Result<void> { return {}; };
  };
  settings.publish = [&](const Measurement&) {
    ++calls;
    return SendResult(errors::Error("broker down"));
  };
  GnssStream stream(20);
  chainmonitoring::ChainMonitoring monitoring(chainmonitoring::Settings{});  // never started
  Flow flow(stream, monitoring, settings);
  for (int i = 0; i < 30 && calls < 10; ++i) {
    ASSERT_TRUE(stream.Send(Fix(i), std::stop_token{}));
    Eventually([&] { return calls > i; }, 1s);
  }
  EXPECT_GE(calls.load(), 10);
  for (const auto& line : log.Lines()) {
    EXPECT_EQ(line.find("gnss publishToAMQP circuit breaker"), std::string::npos) << line;
  }
}

using tempdir::ReadFile;

bool HasLine(const std::string& text, const std::string& line) {
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (l == line) return true;
  }
  return false;
}

TEST_F(FlowTest, ChainMonitoringLinesFollowEveryRunEvenWhileTheBackEndFails) {
  ASSERT_TRUE(monitoring_.Start());
  server_.SetHandler([](const httpserver::Request&) { return httpserver::Status(503); });

  SetThrottleClock(0ms);
  auto flow = MakeClockedFlow(100ms, 1h);
  const std::filesystem::path file = spool_ / "position.txt";
  Measurement m = Fix(47.5);
  for (int i = 0; i < 4; ++i) {
    m.position.latitude = 40 + i;
    m.position.longitude = 8 + i;
    m.headingSpeed.heading = 100 + i;
    m.headingSpeed.dateTime += 1s;
    SetThrottleClock(120ms * (i + 1));  // past the period: each measurement makes a run
    HandOver(m);
    const std::string lat =
        "position multi,gauge FromRS_GNSS,Latitude " + std::to_string(40 + i) + ".0";
    const std::string lon =
        "position multi,gauge FromRS_GNSS,Longitude " + std::to_string(8 + i) + ".0";
    const std::string heading =
        "position multi,gauge FromRS_GNSS,Heading " + std::to_string(100 + i) + ".0";
    EXPECT_TRUE(Eventually([&] {
      const auto text = ReadFile(file).value_or("");
      return HasLine(text, lat) && HasLine(text, lon) && HasLine(text, heading);
    })) << ReadFile(file).value_or("(none)");
    EXPECT_TRUE(Eventually([&] {
      return monitoring_.TimestampValue("FromRS_GNSS", "Current_DateTime") ==
             m.headingSpeed.dateTime;
    }));
  }
  // The fourth and last run also failed at the back end, whose breaker opens only at the sixth.
  // The spool line can come before the PUT reaches the server: wait for the request.
  EXPECT_TRUE(Eventually([&] { return server_.RequestCount() == 4u; })) << server_.RequestCount();
  const auto text = ReadFile(file).value_or("");
  EXPECT_NE(text.find("FromRS_GNSS,Current_DateTime"), std::string::npos) << text;

  flow.reset();
  monitoring_.Stop();
}

// The IT route's record: the sender's failures in a row, the breaker open after the sixth, and
// closed again (no failure, a last success) once the back end answers after the rest.
TEST_F(FlowTest, ReportsTheItRoutesOutcomesAndBreaker) {
  logcapture::LogCapture log;
  std::atomic<unsigned> status{503};
  server_.SetHandler([&](const httpserver::Request&) { return httpserver::Status(status.load()); });
  streamstatus::ItRecord record;
  circuitbreaker::testing::FakeClock clock;
  FlowSettings settings = Settings(10ms);
  settings.breakerClock = clock.Func();
  settings.itStatus = &record;
  settings.makeItDelivery = [url = server_.Url("/v1/gnssdata"), &record](
                                std::shared_ptr<logging::LogDeduplicator> dedup,
                                const logging::Entry& logger) {
    return PostGnssDataToIt(itclient::Destination{url, {}, &record}, std::move(dedup), logger);
  };
  auto flow = std::make_unique<Flow>(stream_, monitoring_, settings);
  std::atomic<bool> feeding{true};
  std::jthread feeder([&] {
    for (int i = 0; feeding; ++i) {
      if (!stream_.Send(Fix(i % 90), std::stop_token{})) return;
      std::this_thread::sleep_for(5ms);
    }
  });

  ASSERT_TRUE(
      Eventually([&] { return record.Read().breaker == streamstatus::Breaker::kOpen; }, 20s));
  EXPECT_EQ(record.Read().failuresInARow, 6u);
  EXPECT_FALSE(record.Read().lastSuccess.has_value());

  status = 200;
  clock.Advance(60s);
  ASSERT_TRUE(
      Eventually([&] { return record.Read().breaker == streamstatus::Breaker::kClosed; }, 20s));
  EXPECT_EQ(record.Read().failuresInARow, 0u);
  EXPECT_TRUE(record.Read().lastSuccess.has_value());
  feeding = false;
  feeder.join();
}

}  // namespace
}  // namespace position::gnss
