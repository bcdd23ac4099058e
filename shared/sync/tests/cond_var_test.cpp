#include "shared/sync/cond_var.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <stop_token>
#include <thread>

#include "shared/sync/mutex.h"

namespace position::syncutil {
namespace {

bool FreeForOthers(Mutex& mutex) {
  return std::async(std::launch::async,
                    [&] {
                      if (!mutex.TryLock()) return false;
                      mutex.Unlock();
                      return true;
                    })
      .get();
}

// The wait lends the caller's lock to the condition variable and hands it back held, also when the
// time ran out: the caller's MutexLock still owns it afterwards.
TEST(CondVar, AWaitThatTimesOutReturnsFalseWithTheLockStillHeld) {
  Mutex mutex;
  CondVar cv;
  MutexLock lock(mutex);
  EXPECT_FALSE(cv.WaitUntil(mutex, std::chrono::steady_clock::now() - std::chrono::seconds(1)));
  EXPECT_FALSE(FreeForOthers(mutex));
  EXPECT_FALSE(cv.WaitFor(mutex, std::chrono::seconds(-1), [] { return false; }));
  EXPECT_FALSE(FreeForOthers(mutex));
  EXPECT_TRUE(cv.WaitFor(mutex, std::chrono::seconds(-1), [] { return true; }));
  EXPECT_FALSE(FreeForOthers(mutex));
}

TEST(CondVar, NotifyAllWakesAWaiterWhosePredicateHolds) {
  Mutex mutex;
  CondVar cv;
  bool ready = false;
  std::thread waiter([&] {
    MutexLock lock(mutex);
    cv.Wait(mutex, [&] { return ready; });
  });
  {
    MutexLock lock(mutex);
    ready = true;
  }
  cv.NotifyAll();
  waiter.join();  // hangs (and the test times out) if the wake were lost
}

// A wait that a stop token ends: std::condition_variable_any on the Mutex itself.
TEST(CondVar, AStopEndsAWaitOnTheMutexWithConditionVariableAny) {
  Mutex mutex;
  std::condition_variable_any cv;
  std::stop_source stop;
  std::promise<bool> waited;
  std::jthread waiter([&] {
    MutexLock lock(mutex);
    waited.set_value(cv.wait(mutex, stop.get_token(), [] { return false; }));
  });
  stop.request_stop();
  EXPECT_FALSE(waited.get_future().get());
}

}  // namespace
}  // namespace position::syncutil
