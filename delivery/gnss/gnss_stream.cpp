#include "delivery/gnss/gnss_stream.h"

#include <pthread.h>
#include <sched.h>

#include "shared/circuitbreaker/state_change_log.h"

namespace position::gnss {
namespace {

constexpr std::uint32_t kHalfOpenRequests = 5;
constexpr std::chrono::seconds kCountingInterval{60};

const logging::DupliSpec kStartSpec{"", logging::Level::Info, logging::Level::Debug};

streamstatus::Breaker BreakerOf(circuitbreaker::State state) {
  switch (state) {
    case circuitbreaker::State::Closed:
      return streamstatus::Breaker::kClosed;
    case circuitbreaker::State::HalfOpen:
      return streamstatus::Breaker::kHalfOpen;
    case circuitbreaker::State::Open:
      return streamstatus::Breaker::kOpen;
  }
  return streamstatus::Breaker::kClosed;
}

}  // namespace

Flow::Flow(GnssStream& gnssStream, chainmonitoring::ChainMonitoring& monitoring,
           FlowSettings settings)
    : logger_(logging::Root().WithField("stream", "gnss")),
      monitoring_(monitoring),
      dedup_(std::make_shared<logging::LogDeduplicator>()),
      itStatus_(settings.itStatus),
      publish_(std::move(settings.publish)) {
  const std::chrono::nanoseconds period = settings.period;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(period).count();
  dedup_->Log(logger_, kStartSpec,
              "Throttling delivery of GNSSDATA to IT to once every " + std::to_string(seconds) +
                  " seconds.");

  itBreaker_ = GetCircuitBreaker("gnss postToIT", settings.breakerTimeout, settings.breakerClock,
                                 kItOpenTimeSpread, std::move(settings.itBreakerRandom));
  itDelivery_ = settings.makeItDelivery(dedup_, logger_);
  itThrottle_ = throttle::ThrottleFunc(
      std::make_unique<throttle::Throttler>(period, false, settings.throttleClock),
      [this] { DeliverToIt(); });
  amqpBreaker_ =
      GetCircuitBreaker("gnss publishToAMQP", settings.breakerTimeout, settings.breakerClock);
  amqpThrottle_ = throttle::ThrottleFunc(
      std::make_unique<throttle::Throttler>(period, false, settings.throttleClock),
      [this] { PublishToAmqp(); });

  receiver_ =
      std::jthread([this, &gnssStream](std::stop_token stop) { Receive(stop, gnssStream); });
}

Flow::~Flow() {
  receiver_.request_stop();
  if (receiver_.joinable()) receiver_.join();
  itThrottle_.reset();
  amqpThrottle_.reset();
}

void Flow::Receive(std::stop_token stop, GnssStream& gnssStream) {
  // Woken for every fix, but nothing it does is urgent (deliveries are throttled to seconds): as a
  // batch task it does not preempt the antenna reader that woke it, which would cost a context
  // switch per fix. Left as it is where the system does not allow it.
  const sched_param normal{};
  (void)pthread_setschedparam(pthread_self(), SCHED_BATCH, &normal);
  // The stop is linked to the queue once for the task, not at every wait; each fix is moved once,
  // from the queue straight to where the deliveries read it.
  const GnssStream::StopLink link(gnssStream, std::move(stop));
  auto keep = [this](Measurement&& received) {
    syncutil::MutexLock lock(latestMeasurementMutex_);
    latestMeasurement_ = std::move(received);
  };
  while (gnssStream.ReceiveWith(link, keep)) {
    itThrottle_->Trigger();
    amqpThrottle_->Trigger();
  }
}

Measurement Flow::Latest() {
  syncutil::MutexLock lock(latestMeasurementMutex_);
  return latestMeasurement_;
}

void Flow::DeliverToIt() {
  const Measurement m = Latest();
  // The metrics follow every run, also while the breaker keeps the IT back end rested.
  monitoring_.SetGauge("FromRS_GNSS", "Latitude", m.position.latitude);
  monitoring_.SetGauge("FromRS_GNSS", "Longitude", m.position.longitude);
  monitoring_.SetGauge("FromRS_GNSS", "Heading", m.headingSpeed.heading);
  monitoring_.SetTimestamp("FromRS_GNSS", "Current_DateTime", m.headingSpeed.dateTime);

  // A refused call sends nothing and is not logged; a failed one has been logged by the sender.
  (void)itBreaker_->Execute([&] { return itDelivery_(m); });
  if (itStatus_) itStatus_->SetBreaker(BreakerOf(itBreaker_->GetState()));
}

void Flow::PublishToAmqp() {
  // The publisher logs its own failures and tries again next period, so this breaker only ever
  // sees successes.
  (void)amqpBreaker_->Execute([&]() -> errors::Result<void> {
    (void)publish_(Latest());
    return {};
  });
}

std::unique_ptr<circuitbreaker::CircuitBreaker> GetCircuitBreaker(
    const std::string& name, std::chrono::nanoseconds timeout,
    std::function<circuitbreaker::Clock::time_point()> now, double openTimeSpread,
    std::function<double()> random) {
  return std::make_unique<circuitbreaker::CircuitBreaker>(circuitbreaker::Settings{
      .name = name,
      .maxRequests = kHalfOpenRequests,
      .interval = kCountingInterval,
      .timeout = timeout,
      .openTimeSpread = openTimeSpread,
      .random = std::move(random),
      .readyToTrip = nullptr,
      .isSuccessful = nullptr,
      .isConclusive = nullptr,
      .onStateChange = CircuitBreakerStateChanged,
      .now = std::move(now),
  });
}

void CircuitBreakerStateChanged(const std::string& name, circuitbreaker::State from,
                                circuitbreaker::State to) {
  const logging::Entry logger =
      logging::Root().WithFields({{"sensor", "gnss"}, {"device", "ccu"}, {"antenna", name}});
  circuitbreaker::LogStateChange(logger, name, from, to);
}

}  // namespace position::gnss
