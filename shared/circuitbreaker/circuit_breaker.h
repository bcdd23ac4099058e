// CircuitBreaker: runs requests to a failing peer only as long as the peer is worth trying. Closed,
// every request runs and failures are counted; when the trip rule holds the breaker opens and
// refuses requests at once; after the open time-out it lets a limited number of trial requests
// through (half-open) and closes again when they all succeed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "shared/circuitbreaker/counts.h"
#include "shared/circuitbreaker/state.h"
#include "shared/errors/error.h"
#include "shared/errors/result.h"
#include "shared/sync/mutex.h"
#include "shared/sync/thread_annotations.h"

namespace position::circuitbreaker {

using Clock = std::chrono::steady_clock;

inline constexpr std::chrono::seconds kDefaultTimeout{60};
inline constexpr std::uint32_t kDefaultConsecutiveFailuresToTrip = 5;  // trips at more than this

// The breaker's own refusals: errors of kind errors::Kind::kRefusedByBreaker, told apart by their
// detail, which is their text.
inline constexpr const char* kOpenStateText = "circuit breaker is open";
inline constexpr const char* kTooManyRequestsText = "too many requests";
bool IsOpenStateError(const errors::Error& err);
bool IsTooManyRequestsError(const errors::Error& err);

struct Settings {
  std::string name = {};
  // Requests let through while half-open, and successes in a row that close it; 0 means 1.
  std::uint32_t maxRequests = 0;
  // While closed, the counts are cleared each time this has run out; zero or less: never.
  std::chrono::nanoseconds interval{0};
  // Time spent open before turning half-open; zero or less: kDefaultTimeout.
  std::chrono::nanoseconds timeout{0};
  // Shortens each open time by a random part of up to this fraction of the timeout (0.2: open for
  // between 80 % and 100 % of it), so that breakers that opened together, on many units at once,
  // do not all turn half-open together. Never longer than the timeout. Zero or less: exactly the
  // timeout; at most 1.
  double openTimeSpread = 0;
  // The random source of the spread, uniform in [0, 1); empty: a generator seeded from the
  // system's entropy. Not called without a spread. Tests inject their own.
  std::function<double()> random = nullptr;
  // Whether the breaker opens after a failure while closed; empty: more than 5 failures in a row.
  std::function<bool(const Counts&)> readyToTrip = nullptr;
  // Whether a request's outcome (nullptr: no error) counts as success; empty: no error.
  std::function<bool(const errors::Error*)> isSuccessful = nullptr;
  // Whether a successful request is proof enough on its own: while half-open it closes the breaker
  // at once, as maxRequests successes in a row would. Empty: never. For requests that may run for
  // hours (a held connection), so that maxRequests of them need not end before it closes.
  std::function<bool(const errors::Error*)> isConclusive = nullptr;
  // Called on every change of state, in the task whose request or query caused it, while the
  // breaker's lock is held: it must not call back into the breaker.
  std::function<void(const std::string& name, State from, State to)> onStateChange = nullptr;
  // The clock; empty: the steady clock. Tests inject their own.
  std::function<Clock::time_point()> now = nullptr;
};

class CircuitBreaker {
 public:
  explicit CircuitBreaker(Settings settings);
  CircuitBreaker(const CircuitBreaker&) = delete;
  CircuitBreaker& operator=(const CircuitBreaker&) = delete;

  // Runs `request` (a callable returning errors::Result<T>) when the breaker lets it through and
  // counts its outcome; otherwise returns the breaker's refusal without running it. An exception
  // from `request` counts as a failure and is passed on.
  template <class F>
  std::invoke_result_t<F&> Execute(F&& request);

  const std::string& Name() const { return name_; }
  // The current state; a due change of state happens (and is reported) here too.
  circuitbreaker::State GetState();
  circuitbreaker::Counts GetCounts();

 private:
  // The generation the request runs in, or the refusal.
  errors::Result<std::uint64_t> BeforeRequest();
  enum class Outcome { Failure, Success, ConclusiveSuccess };
  void AfterRequest(std::uint64_t generation, Outcome outcome);
  Outcome Judge(const errors::Error* err) const;

  // The following run with mutex_ held.
  circuitbreaker::State CurrentState(Clock::time_point now) REQUIRES(mutex_);
  void SetState(circuitbreaker::State to, Clock::time_point now) REQUIRES(mutex_);
  void NewGeneration(Clock::time_point now) REQUIRES(mutex_);
  std::chrono::nanoseconds OpenTime() REQUIRES(mutex_);

  const std::string name_;
  const std::uint32_t maxRequests_;
  const std::chrono::nanoseconds interval_;
  const std::chrono::nanoseconds timeout_;
  const double openTimeSpread_;
  const std::function<double()> random_;
  const std::function<bool(const circuitbreaker::Counts&)> readyToTrip_;
  const std::function<bool(const errors::Error*)> isSuccessful_;
  const std::function<bool(const errors::Error*)> isConclusive_;
  const std::function<void(const std::string&, circuitbreaker::State, circuitbreaker::State)>
      onStateChange_;
  const std::function<Clock::time_point()> now_;

  syncutil::Mutex mutex_;
  circuitbreaker::State state_ GUARDED_BY(mutex_) = State::Closed;
  std::uint64_t generation_ GUARDED_BY(mutex_) = 0;
  circuitbreaker::Counts counts_ GUARDED_BY(mutex_);
  // End of the counting interval (closed) or of the open time (open); none when max().
  Clock::time_point expiry_ GUARDED_BY(mutex_) = Clock::time_point::max();
};

template <class F>
std::invoke_result_t<F&> CircuitBreaker::Execute(F&& request) {
  using R = std::invoke_result_t<F&>;
  errors::Result<std::uint64_t> generation = BeforeRequest();
  if (!generation) return R(std::move(generation).error());
  std::optional<R> result;
  try {
    result.emplace(request());
  } catch (...) {
    AfterRequest(*generation, Outcome::Failure);
    throw;
  }
  AfterRequest(*generation, Judge(result->has_value() ? nullptr : &result->error()));
  return std::move(*result);
}

}  // namespace position::circuitbreaker
