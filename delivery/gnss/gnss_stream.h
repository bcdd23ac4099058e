// The GNSS flow: keeps the latest measurement from the antenna clients and delivers it at most once
// per throttling period to the IT back end and to the AMQP topic, each route behind its own circuit
// breaker. The IT route also feeds the position metrics of chain monitoring.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "delivery/gnss/amqp_publisher.h"
#include "delivery/gnss/post_gnss_to_it.h"
#include "shared/chainmonitoring/chainmonitoring.h"
#include "shared/channel/channel.h"
#include "shared/circuitbreaker/circuit_breaker.h"
#include "shared/logging/deduplicator.h"
#include "shared/logging/logger.h"
#include "shared/measurement/measurement.h"
#include "shared/streamstatus/status.h"
#include "shared/sync/mutex.h"
#include "shared/sync/thread_annotations.h"
#include "shared/throttle/throttle.h"

namespace position::gnss {

// How often the flow delivers and what it delivers with: the service gives its own routes (IT and
// AMQP), tests give theirs, a breaker time-out and clocks.
struct FlowSettings {
  std::chrono::nanoseconds period{std::chrono::seconds(1)};  // of both routes
  // Makes the IT route from the flow's de-duplicator and stream logger.
  std::function<ItDelivery(std::shared_ptr<logging::LogDeduplicator>, const logging::Entry&)>
      makeItDelivery;
  std::function<SendResult(const Measurement&)> publish;
  std::chrono::nanoseconds breakerTimeout{0};  // time spent open; zero: the breaker's 60 s
  // The random source that spreads the IT breaker's open time (uniform in [0, 1)); empty: one
  // seeded from the system's entropy. Tests give their own draws.
  std::function<double()> itBreakerRandom = nullptr;
  // The breakers' clock; empty: the steady clock. Tests move one by hand.
  std::function<circuitbreaker::Clock::time_point()> breakerClock = nullptr;
  // The throttles' clock. Tests move one by hand to place the fixes at exact instants.
  throttle::Throttler::NowFunc throttleClock = &throttle::Throttler::Clock::now;
  // Where the IT breaker's state is reported after each run (none: nowhere).
  streamstatus::ItRecord* itStatus = nullptr;
};

class Flow {
 public:
  // Takes the fixes of `gnssStream` and sets the position metrics of `monitoring`; both must
  // outlive the flow.
  Flow(GnssStream& gnssStream, chainmonitoring::ChainMonitoring& monitoring, FlowSettings settings);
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
  chainmonitoring::ChainMonitoring& monitoring_;
  const std::shared_ptr<logging::LogDeduplicator> dedup_;

  syncutil::Mutex latestMeasurementMutex_;
  Measurement latestMeasurement_ GUARDED_BY(latestMeasurementMutex_);

  std::unique_ptr<circuitbreaker::CircuitBreaker> itBreaker_;
  streamstatus::ItRecord* const itStatus_;
  std::unique_ptr<circuitbreaker::CircuitBreaker> amqpBreaker_;
  ItDelivery itDelivery_;
  std::function<SendResult(const Measurement&)> publish_;
  std::unique_ptr<throttle::ThrottleDriver> itThrottle_;
  std::unique_ptr<throttle::ThrottleDriver> amqpThrottle_;
  std::jthread receiver_;  // last: stopped and joined first
};

// How much of its open time the IT breaker may lose at random: a fleet that loses the IT back end
// at the same moment opens its breakers together, and with a fixed open time every unit would try
// again in the same second, each time. Open for 80 % to 100 % of the time-out, never longer.
inline constexpr double kItOpenTimeSpread = 0.2;

// A breaker that lets 5 calls through while half-open, clears its counts every 60 s while closed
// and opens after more than 5 consecutive failures, on the steady clock unless `now` is given; its
// open time is spread by `openTimeSpread` with draws of `random` (circuitbreaker::Settings).
std::unique_ptr<circuitbreaker::CircuitBreaker> GetCircuitBreaker(
    const std::string& name, std::chrono::nanoseconds timeout = std::chrono::nanoseconds{0},
    std::function<circuitbreaker::Clock::time_point()> now = nullptr, double openTimeSpread = 0,
    std::function<double()> random = nullptr);

void CircuitBreakerStateChanged(const std::string& name, circuitbreaker::State from,
                                circuitbreaker::State to);

}  // namespace position::gnss
