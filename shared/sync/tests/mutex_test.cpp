#include "shared/sync/mutex.h"

#include <gtest/gtest.h>

#include <future>

namespace position::syncutil {
namespace {

// Whether another thread could take the mutex right now (a thread's own TryLock on a mutex it holds
// is undefined).
bool FreeForOthers(Mutex& mutex) {
  return std::async(std::launch::async,
                    [&] {
                      if (!mutex.TryLock()) return false;
                      mutex.Unlock();
                      return true;
                    })
      .get();
}

TEST(MutexLock, HoldsTheMutexForItsScope) {
  Mutex mutex;
  {
    MutexLock lock(mutex);
    EXPECT_FALSE(FreeForOthers(mutex));
  }
  EXPECT_TRUE(FreeForOthers(mutex));
}

TEST(MutexLock, UnlockGivesItUpAndLockTakesItAgain) {
  Mutex mutex;
  MutexLock lock(mutex);
  lock.Unlock();
  EXPECT_TRUE(FreeForOthers(mutex));
  lock.Lock();
  EXPECT_FALSE(FreeForOthers(mutex));
}

// After an early Unlock the mutex may be someone else's by the end of the scope: the destructor
// must leave it to them.
TEST(MutexLock, AfterUnlockTheEndOfScopeLeavesTheMutexAlone) {
  Mutex mutex;
  {
    MutexLock lock(mutex);
    lock.Unlock();
    mutex.Lock();  // the next holder
  }
  EXPECT_FALSE(FreeForOthers(mutex));
  mutex.Unlock();
}

}  // namespace
}  // namespace position::syncutil
