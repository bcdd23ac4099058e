#include "pkg/throttle/throttle.h"

#include <stop_token>
#include <thread>

namespace throttle {

Throttler::Throttler(std::chrono::nanoseconds period_, bool trailing_, NowFunc now_)
    : period(period_), trailing(trailing_), now(now_) {}

void Throttler::Trigger() {
  {
    const Clock::time_point t = now();
    if (t.time_since_epoch().count() <= quietUntil_.load(std::memory_order_relaxed)) return;
    std::lock_guard lock(mu);
    if (waiting || stop) return;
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
      cond.wait_for(lock, releaseAt - t);
    } else {
      cond.wait(lock);
    }
  }
  if (stop) return false;
  waiting = false;
  last = now();
  if (!trailing && period > std::chrono::nanoseconds::zero()) {
    const Clock::rep from = last.time_since_epoch().count();
    const Clock::rep length = std::chrono::duration_cast<Clock::duration>(period).count();
    quietUntil_.store(from > std::numeric_limits<Clock::rep>::max() - length
                          ? std::numeric_limits<Clock::rep>::max()
                          : from + length,
                      std::memory_order_relaxed);
  }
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
  return std::make_unique<ThrottledTask>(NewThrottler(period, trailing), std::move(f));
}

}  // namespace throttle
