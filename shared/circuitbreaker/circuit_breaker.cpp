/*
 * Guards calls with a closed, open and half-open state machine. BeforeRequest refuses or admits a
 * request and hands back the current generation; the caller judges the result with Judge and
 * reports it to AfterRequest with that generation. Every state change or expired closed interval
 * starts a new generation, clearing the counts and setting expiry_, which CurrentState checks
 * lazily on each call. All state is guarded by mutex_.
 */
#include "shared/circuitbreaker/circuit_breaker.h"

#include <algorithm>
#include <memory>
#include <random>

namespace position::circuitbreaker {

namespace {

// A refusal is recognised by its kind and by its detail text.
bool IsRefusal(const errors::Error& err, const char* text) {
  return err.Kind() == errors::Kind::kRefusedByBreaker && err.Detail() == text;
}

errors::Error Refusal(const char* text) {
  return errors::Error(text, errors::Kind::kRefusedByBreaker, text);
}

// now + d, held at the far end of the clock instead of wrapping around.
Clock::time_point SaturatingAdd(Clock::time_point now, std::chrono::nanoseconds d) {
  const auto room = Clock::time_point::max() - now;
  if (std::chrono::duration_cast<std::chrono::nanoseconds>(room) <= d) {
    return Clock::time_point::max();
  }
  return now + std::chrono::duration_cast<Clock::duration>(d);
}

// x held to [0, 1]; not a number counts as 0.
double UnitInterval(double x) { return x > 0 ? std::min(x, 1.0) : 0.0; }

// The engine sits behind a shared_ptr, so copies of the returned function draw from one stream.
std::function<double()> EntropySeeded() {
  return [engine = std::make_shared<std::mt19937_64>(std::random_device{}())] {
    return std::uniform_real_distribution<double>(0, 1)(*engine);
  };
}

}  // namespace

bool IsOpenStateError(const errors::Error& err) { return IsRefusal(err, kOpenStateText); }
bool IsTooManyRequestsError(const errors::Error& err) {
  return IsRefusal(err, kTooManyRequestsText);
}

// A zero maxRequests becomes 1 and a non-positive timeout becomes the default. random_ stays null
// when the spread is 0, so OpenTime then gives exactly timeout_.
CircuitBreaker::CircuitBreaker(Settings settings)
    : name_(std::move(settings.name)),
      maxRequests_(settings.maxRequests == 0 ? 1 : settings.maxRequests),
      interval_(settings.interval),
      timeout_(settings.timeout > std::chrono::nanoseconds::zero() ? settings.timeout
                                                                   : kDefaultTimeout),
      openTimeSpread_(UnitInterval(settings.openTimeSpread)),
      random_(openTimeSpread_ == 0 ? nullptr
              : settings.random    ? std::move(settings.random)
                                   : EntropySeeded()),
      readyToTrip_(
          settings.readyToTrip
              ? std::move(settings.readyToTrip)
              : [](const circuitbreaker::Counts&
                       c) { return c.consecutiveFailures > kDefaultConsecutiveFailuresToTrip; }),
      isSuccessful_(settings.isSuccessful
                        ? std::move(settings.isSuccessful)
                        : [](const errors::Error* err) { return err == nullptr; }),
      isConclusive_(std::move(settings.isConclusive)),
      onStateChange_(std::move(settings.onStateChange)),
      now_(settings.now ? std::move(settings.now) : [] { return Clock::now(); }) {
  // NewGeneration sets the first expiry_. For example, with Closed and a 60s interval, the counts
  // reset 60s from now.
  syncutil::MutexLock lock(mutex_);
  NewGeneration(now_());
}

State CircuitBreaker::GetState() {
  syncutil::MutexLock lock(mutex_);
  return CurrentState(now_());
}

Counts CircuitBreaker::GetCounts() {
  syncutil::MutexLock lock(mutex_);
  return counts_;
}

// A failure always wins. A success is conclusive only when isConclusive_ is set and accepts the
// error.
CircuitBreaker::Outcome CircuitBreaker::Judge(const errors::Error* err) const {
  if (!isSuccessful_(err)) return Outcome::Failure;
  return isConclusive_ && isConclusive_(err) ? Outcome::ConclusiveSuccess : Outcome::Success;
}

errors::Result<std::uint64_t> CircuitBreaker::BeforeRequest() {
  syncutil::MutexLock lock(mutex_);
  const State state = CurrentState(now_());
  if (state == State::Open) return Refusal(kOpenStateText);
  if (state == State::HalfOpen && counts_.requests >= maxRequests_) {
    return Refusal(kTooManyRequestsText);
  }
  counts_.OnRequest();
  // The caller must pass this generation back to AfterRequest so that its result is counted in the
  // right generation.
  return generation_;
}

void CircuitBreaker::AfterRequest(std::uint64_t generation, Outcome outcome) {
  syncutil::MutexLock lock(mutex_);
  const Clock::time_point now = now_();
  // CurrentState runs first, because an expiry it handles here bumps generation_ and drops a
  // request that started before it.
  const State state = CurrentState(now);
  // A request that ends in another counting interval (or state) than it started in is not counted.
  if (generation != generation_) return;
  if (outcome != Outcome::Failure) {
    counts_.OnSuccess();
    // In half-open, either maxRequests_ consecutive successes or one conclusive success closes the
    // breaker.
    if (state == State::HalfOpen &&
        (counts_.consecutiveSuccesses >= maxRequests_ || outcome == Outcome::ConclusiveSuccess)) {
      SetState(State::Closed, now);
    }
    return;
  }
  // A half-open failure reopens the breaker at once, without counting the failure or asking
  // readyToTrip_.
  if (state == State::HalfOpen) {
    SetState(State::Open, now);
    return;
  }
  counts_.OnFailure();
  if (readyToTrip_(counts_)) SetState(State::Open, now);
}

State CircuitBreaker::CurrentState(Clock::time_point now) {
  // Half-open has expiry_ at max, so only closed and open states expire.
  if (now >= expiry_) {
    if (state_ == State::Closed) NewGeneration(now);
    if (state_ == State::Open) SetState(State::HalfOpen, now);
  }
  return state_;
}

void CircuitBreaker::SetState(State to, Clock::time_point now) {
  if (state_ == to) return;
  const State from = state_;
  state_ = to;
  NewGeneration(now);
  // onStateChange_ runs while mutex_ is held.
  if (onStateChange_) onStateChange_(name_, from, to);
}

void CircuitBreaker::NewGeneration(Clock::time_point now) {
  ++generation_;
  counts_.Clear();
  expiry_ = Clock::time_point::max();
  // With a non-positive interval, a closed breaker never expires, so its counts only clear on a
  // state change.
  if (state_ == State::Closed && interval_ > std::chrono::nanoseconds::zero()) {
    expiry_ = SaturatingAdd(now, interval_);
  } else if (state_ == State::Open) {
    expiry_ = SaturatingAdd(now, OpenTime());
  }
}

std::chrono::nanoseconds CircuitBreaker::OpenTime() {
  if (!random_) return timeout_;
  // For example, a 10s timeout, a spread of 0.5 and a draw of 0.4 shorten the wait by 0.2, giving
  // 8s. Open times fall between timeout×(1−spread) and timeout.
  const double shortenedBy = openTimeSpread_ * UnitInterval(random_());
  return std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(
      static_cast<double>(timeout_.count()) * (1 - shortenedBy)));
}

}  // namespace position::circuitbreaker
