// The GNSS flow: keeps the latest measurement from the antenna clients and delivers it at most once
// per throttling period to the IT back end and to the AMQP topic, each route behind its own circuit
// breaker. The IT route also feeds the position metrics of chain monitoring.
#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "pkg/channel/channel.h"
#include "pkg/circuitbreaker/circuit_breaker.h"
#include "pkg/logging/deduplicator.h"
#include "pkg/logging/logger.h"
#include "pkg/throttle/throttle.h"
#include "position/internal/streams/gnss/amqp_publisher.h"
#include "position/internal/streams/gnss/post_gnss_to_it.h"
#include "position/internal/streams/measurement/measurement.h"

namespace gnss {

// What the flow delivers with; the defaults are the service's own routes. Tests give their own
// routes or breaker time-out.
struct FlowSettings {
  std::function<ItDelivery(std::shared_ptr<logging::LogDeduplicator>, const logging::Entry&)>
      makeItDelivery = PostGnssDataToIt;
  std::function<SendResult(const Measurement&)> publish = PublishPosition;
  std::chrono::nanoseconds breakerTimeout{0};  // time spent open; zero: the breaker's 60 s
  // The breakers' clock; empty: the steady clock. Tests move one by hand.
  std::function<circuitbreaker::Clock::time_point()> breakerClock = nullptr;
  // The throttles' clock. Tests move one by hand to place the fixes at exact instants.
  throttle::Throttler::NowFunc throttleClock = &throttle::Throttler::Clock::now;
};

class Flow {
 public:
  Flow(GnssStream& gnssStream, FlowSettings settings = {});
  // Ends the receiving task, then both throttles (a delivery in progress completes first).
  ~Flow();
  Flow(const Flow&) = delete;
  Flow& operator=(const Flow&) = delete;

 private:
  void Receive(std::stop_token stop, GnssStream& gnssStream);
  Measurement Latest();
  void DeliverToIt();
  void PublishToAmqp();

  const logging::Entry logger_;  // the stream logger
  const std::shared_ptr<logging::LogDeduplicator> dedup_;

  std::mutex latestMeasurementMutex_;
  Measurement latestMeasurement_;  // guarded by latestMeasurementMutex_

  std::unique_ptr<circuitbreaker::CircuitBreaker> itBreaker_;
  std::unique_ptr<circuitbreaker::CircuitBreaker> amqpBreaker_;
  ItDelivery itDelivery_;
  std::function<SendResult(const Measurement&)> publish_;
  std::unique_ptr<throttle::ThrottleDriver> itThrottle_;
  std::unique_ptr<throttle::ThrottleDriver> amqpThrottle_;
  std::jthread receiver_;  // last: stopped and joined first
};

// Starts the service's flow on `gnssStream` and returns at once; it runs for the life of the
// process.
void StartGnssFlow(GnssStream& gnssStream);

// GNSS_THROTTLING_PERIOD when set and valid (zero and negative included); otherwise 3 s on the unit
// types with PEV, HOR, LUB or SKAW in their name, else 1 s.
std::chrono::nanoseconds GetThrottlePeriodForCurrentTrainType();

// Whether `type` contains any of `codes`.
bool IsAnyTrainType(std::string_view type, std::initializer_list<std::string_view> codes);

// A breaker that lets 5 calls through while half-open, clears its counts every 60 s while closed
// and opens after more than 5 consecutive failures, on the steady clock unless `now` is given.
std::unique_ptr<circuitbreaker::CircuitBreaker> GetCircuitBreaker(
    const std::string& name, std::chrono::nanoseconds timeout = std::chrono::nanoseconds{0},
    std::function<circuitbreaker::Clock::time_point()> now = nullptr);

void CircuitBreakerStateChanged(const std::string& name, circuitbreaker::State from,
                                circuitbreaker::State to);

}  // namespace gnss
