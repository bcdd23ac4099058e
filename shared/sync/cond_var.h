// CondVar: a std::condition_variable that waits on a syncutil::Mutex held by the caller, so that
// the analysis sees the lock held across the wait (it is given up and taken again inside).
// Predicates run with the lock held: write them as [&]() REQUIRES(mu_) { ... }. A wait that a stop
// token ends uses std::condition_variable_any on the Mutex itself instead.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "shared/sync/mutex.h"
#include "shared/sync/thread_annotations.h"

namespace position::syncutil {

class CondVar {
 public:
  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  void Wait(Mutex& mutex) REQUIRES(mutex) {
    Adopted lock(mutex);
    cv_.wait(lock.lock);
  }
  template <class Predicate>
  void Wait(Mutex& mutex, Predicate ready) REQUIRES(mutex) {
    Adopted lock(mutex);
    cv_.wait(lock.lock, std::move(ready));
  }

  // False when the time ran out (or, with a predicate, when it ran out with `ready` still false).
  template <class Clock, class Duration>
  bool WaitUntil(Mutex& mutex, std::chrono::time_point<Clock, Duration> deadline) REQUIRES(mutex) {
    Adopted lock(mutex);
    return cv_.wait_until(lock.lock, deadline) == std::cv_status::no_timeout;
  }
  template <class Clock, class Duration, class Predicate>
  bool WaitUntil(Mutex& mutex, std::chrono::time_point<Clock, Duration> deadline, Predicate ready)
      REQUIRES(mutex) {
    Adopted lock(mutex);
    return cv_.wait_until(lock.lock, deadline, std::move(ready));
  }
  template <class Rep, class Period>
  bool WaitFor(Mutex& mutex, std::chrono::duration<Rep, Period> timeout) REQUIRES(mutex) {
    Adopted lock(mutex);
    return cv_.wait_for(lock.lock, timeout) == std::cv_status::no_timeout;
  }
  template <class Rep, class Period, class Predicate>
  bool WaitFor(Mutex& mutex, std::chrono::duration<Rep, Period> timeout, Predicate ready)
      REQUIRES(mutex) {
    Adopted lock(mutex);
    return cv_.wait_for(lock.lock, timeout, std::move(ready));
  }

  void NotifyOne() { cv_.notify_one(); }
  void NotifyAll() { cv_.notify_all(); }

 private:
  // The caller's lock, lent to the condition variable for one wait and left held afterwards.
  struct Adopted {
    explicit Adopted(Mutex& mutex) : lock(mutex.mutex_, std::adopt_lock) {}
    ~Adopted() { lock.release(); }
    std::unique_lock<std::mutex> lock;
  };

  std::condition_variable cv_;
};

}  // namespace position::syncutil
