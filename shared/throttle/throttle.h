// Throttle: runs an action on a task of its own no more often than once per period, however often
// it is triggered. A trigger within the period after a released run is dropped, or, with trailing
// runs, makes one run at the end of the period.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include "shared/sync/cond_var.h"
#include "shared/sync/mutex.h"
#include "shared/sync/thread_annotations.h"

namespace position::throttle {

// The handle of a running throttle.
class ThrottleDriver {
 public:
  virtual ~ThrottleDriver() = default;
  // Afterwards Trigger does nothing and the action task ends; a running action completes first.
  virtual void Stop() = 0;
  // Asks for a run; callable from any task, never runs the action itself.
  virtual void Trigger() = 0;
};

// The state of one throttle: when runs are released to its action task.
class Throttler {
 public:
  using Clock = std::chrono::steady_clock;
  // Tests pass a clock of their own to place triggers at exact instants.
  using NowFunc = Clock::time_point (*)();

  Throttler(std::chrono::nanoseconds period, bool trailing, NowFunc now = &Clock::now);
  Throttler(const Throttler&) = delete;
  Throttler& operator=(const Throttler&) = delete;

  void Trigger();
  // Called by the action task alone: blocks until a run is released (true) or the throttle is
  // stopped (false).
  bool Next();
  void Stop();
  // Whether a run is pending, not yet taken and not discarded by a stop; for tests and diagnostics.
  bool Pending();
  // For a clock that a test moves by hand: wakes the action task to read the clock again, and
  // counts the waits the task has begun, so that a test can tell when it has looked.
  void ClockMoved();
  std::uint64_t Waits();

 private:
  const std::chrono::nanoseconds period_;
  const bool trailing_;
  const NowFunc now_;

  syncutil::Mutex mutex_;   // guards the fields below
  syncutil::CondVar wake_;  // waited on under mutex_; signalled on a pending run or a stop
  // Latest release; the zero point counts as infinitely long ago.
  Clock::time_point last_ GUARDED_BY(mutex_){};
  bool waiting_ GUARDED_BY(mutex_) = false;  // a run is pending and the task has not taken it yet
  bool stopped_ GUARDED_BY(mutex_) = false;
  // Not before this instant may a pending run start when the task was already waiting for it: the
  // end of the period for a trailing run, the trigger itself for a leading one. This deadline,
  // checked after every wake-up, stands in for a timer and keeps spurious wake-ups harmless.
  Clock::time_point releaseAt_ GUARDED_BY(mutex_){};
  std::uint64_t waits_ GUARDED_BY(mutex_) = 0;
  // Without trailing runs and with a positive period: the last instant (on the clock's count) of
  // the period after the latest release. A trigger up to then has no effect whatever the state,
  // so it returns without the lock; the flow triggers on every fix, mostly within the period.
  std::atomic<Clock::rep> quietUntil_{std::numeric_limits<Clock::rep>::min()};
};

// Makes a Throttler and starts its action task, which calls `f` each time a run is released.
// Returns at once. Destroying the driver stops the throttle and waits for the task to end.
std::unique_ptr<ThrottleDriver> ThrottleFunc(std::chrono::nanoseconds period, bool trailing,
                                             std::function<void()> f);
// The same with a Throttler of the caller's (a test's, on a clock of its own).
std::unique_ptr<ThrottleDriver> ThrottleFunc(std::unique_ptr<Throttler> t, std::function<void()> f);

}  // namespace position::throttle
