// Mutex and MutexLock: std::mutex and its scoped lock as types the thread-safety analysis knows
// (libstdc++'s carry no annotations). Shared state is declared GUARDED_BY a Mutex and touched under
// a MutexLock; see thread_annotations.h. The namespace is syncutil: POSIX's sync() owns `sync`.
#pragma once

#include <mutex>

#include "shared/sync/thread_annotations.h"

namespace position::syncutil {

class CAPABILITY("mutex") Mutex {
 public:
  constexpr Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() ACQUIRE() { mutex_.lock(); }
  void Unlock() RELEASE() { mutex_.unlock(); }
  bool TryLock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

  // The standard's names, so that std::condition_variable_any can wait on a Mutex itself (a wait
  // that a stop token ends): cv.wait(mutex, stop, predicate) with a MutexLock on it held.
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  friend class CondVar;
  std::mutex mutex_;
};

// Holds a Mutex from its construction to the end of its scope. Unlock gives it up early (for
// example to notify waiters without the lock), Lock takes it again; the destructor gives it up only
// when it is held.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~MutexLock() RELEASE() {
    if (locked_) mutex_.Unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void Unlock() RELEASE() {
    mutex_.Unlock();
    locked_ = false;
  }
  void Lock() ACQUIRE() {
    mutex_.Lock();
    locked_ = true;
  }

 private:
  Mutex& mutex_;
  bool locked_ = true;
};

}  // namespace position::syncutil
