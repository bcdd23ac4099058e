#include "shared/throttle/throttle.h"

#include <stop_token>
#include <thread>

namespace position::throttle {

Throttler::Throttler(std::chrono::nanoseconds period, bool trailing, NowFunc now)
    : period_(period), trailing_(trailing), now_(now) {}

void Throttler::Trigger() {
  {
    const Clock::time_point t = now_();
    if (t.time_since_epoch().count() <= quietUntil_.load(std::memory_order_relaxed)) return;
    syncutil::MutexLock lock(mutex_);
    if (waiting_ || stopped_) return;
    const auto elapsed = last_ == Clock::time_point{} ? std::chrono::nanoseconds::max() : t - last_;
    // A period of zero or less never holds a run back, not even a trigger in the same clock tick.
    if (elapsed > period_ || period_ <= std::chrono::nanoseconds::zero()) {
      releaseAt_ = t;
    } else if (trailing_) {
      releaseAt_ = t + (period_ - elapsed);  // the waiting task sleeps until then
    } else {
      return;
    }
    waiting_ = true;
  }
  // Woken after the lock is given up, so that the task does not wake only to wait for the lock.
  wake_.NotifyAll();
}

bool Throttler::Next() {
  syncutil::MutexLock lock(mutex_);
  // A run that became pending while the action was running is taken at once.
  const bool pendingOnReturn = waiting_;
  while (!stopped_) {
    if (waiting_) {
      if (pendingOnReturn) break;
      const Clock::time_point t = now_();
      if (t >= releaseAt_) break;
      ++waits_;
      wake_.WaitFor(mutex_, releaseAt_ - t);
    } else {
      ++waits_;
      wake_.Wait(mutex_);
    }
  }
  if (stopped_) return false;
  waiting_ = false;
  last_ = now_();
  if (!trailing_ && period_ > std::chrono::nanoseconds::zero()) {
    const Clock::rep from = last_.time_since_epoch().count();
    const Clock::rep length = std::chrono::duration_cast<Clock::duration>(period_).count();
    quietUntil_.store(from > std::numeric_limits<Clock::rep>::max() - length
                          ? std::numeric_limits<Clock::rep>::max()
                          : from + length,
                      std::memory_order_relaxed);
  }
  return true;
}

void Throttler::Stop() {
  {
    syncutil::MutexLock lock(mutex_);
    stopped_ = true;
  }
  wake_.NotifyAll();
}

bool Throttler::Pending() {
  syncutil::MutexLock lock(mutex_);
  return waiting_ && !stopped_;
}

void Throttler::ClockMoved() {
  // Taken once, so that a task between reading the clock and waiting is in its wait by now.
  { syncutil::MutexLock lock(mutex_); }
  wake_.NotifyAll();
}

std::uint64_t Throttler::Waits() {
  syncutil::MutexLock lock(mutex_);
  return waits_;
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
  return ThrottleFunc(std::make_unique<Throttler>(period, trailing), std::move(f));
}

std::unique_ptr<ThrottleDriver> ThrottleFunc(std::unique_ptr<Throttler> t,
                                             std::function<void()> f) {
  return std::make_unique<ThrottledTask>(std::move(t), std::move(f));
}

}  // namespace position::throttle
