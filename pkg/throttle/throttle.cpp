#include "pkg/throttle/throttle.h"

#include <stop_token>
#include <thread>

namespace throttle {

Throttler::Throttler(std::chrono::nanoseconds period_, bool trailing_, NowFunc now_)
    : period(period_), trailing(trailing_), now(now_) {}

void Throttler::Trigger() {
  {
    std::lock_guard lock(mu);
    if (waiting || stop) return;
    const Clock::time_point t = now();
    const auto elapsed = last == Clock::time_point{} ? std::chrono::nanoseconds::max() : t - last;
    // A period of zero or less never holds a run back, not even a trigger in the same clock tick.
    if (elapsed > period || period <= std::chrono::nanoseconds::zero()) {
      releaseAt = t;
    } else if (trailing) {
      releaseAt = t + (period - elapsed);  // the waiting task sleeps until then
    } else {
      return;
    }
    waiting = true;
  }
  // Woken after the lock is given up, so that the task does not wake only to wait for the lock.
  cond.notify_all();
}

bool Throttler::Next() {
  std::unique_lock lock(mu);
  // A run that became pending while the action was running is taken at once.
  const bool pendingOnReturn = waiting;
  while (!stop) {
    if (waiting) {
      if (pendingOnReturn) break;
      const Clock::time_point t = now();
      if (t >= releaseAt) break;
      ++waits;
      cond.wait_for(lock, releaseAt - t);
    } else {
      ++waits;
      cond.wait(lock);
    }
  }
  if (stop) return false;
  waiting = false;
  last = now();
  return true;
}

void Throttler::Stop() {
  {
    std::lock_guard lock(mu);
    stop = true;
  }
  cond.notify_all();
}

bool Throttler::Pending() {
  std::lock_guard lock(mu);
  return waiting && !stop;
}

void Throttler::ClockMoved() {
  // Taken once, so that a task between reading the clock and waiting is in its wait by now.
  { std::lock_guard lock(mu); }
  cond.notify_all();
}

std::uint64_t Throttler::Waits() {
  std::lock_guard lock(mu);
  return waits;
}

std::unique_ptr<Throttler> NewThrottler(std::chrono::nanoseconds period, bool trailing) {
  return std::make_unique<Throttler>(period, trailing);
}

namespace {

class ThrottledTask final : public ThrottleDriver {
 public:
  ThrottledTask(std::unique_ptr<Throttler> t, std::function<void()> f)
      : t_(std::move(t)), task_([t = t_.get(), f = std::move(f)] {
          while (t->Next()) f();
        }) {}
  ~ThrottledTask() override {
    t_->Stop();
    task_.join();
  }

  void Stop() override { t_->Stop(); }
  void Trigger() override { t_->Trigger(); }

 private:
  std::unique_ptr<Throttler> t_;
  std::jthread task_;  // after t_: joined while the Throttler still exists
};

}  // namespace

std::unique_ptr<ThrottleDriver> ThrottleFunc(std::chrono::nanoseconds period, bool trailing,
                                             std::function<void()> f) {
  return ThrottleFunc(NewThrottler(period, trailing), std::move(f));
}

std::unique_ptr<ThrottleDriver> ThrottleFunc(std::unique_ptr<Throttler> t,
                                             std::function<void()> f) {
  return std::make_unique<ThrottledTask>(std::move(t), std::move(f));
}

}  // namespace throttle
