// Real signals sent to this test process. The queue is made before any other thread of the test
// starts, as the program does, so no other thread can take the signals.
#include "service/position/signal_queue.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

namespace position::cmdposition {
namespace {

using namespace std::chrono_literals;

TEST(SignalQueue, TheFirstSignalRequestsTheStop) {
  SignalQueue queue({SIGINT, SIGTERM});
  EXPECT_FALSE(queue.Token().stop_requested());
  EXPECT_EQ(queue.First(), 0);

  ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
  for (int i = 0; i < 2000 && !queue.Token().stop_requested(); ++i) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(queue.Token().stop_requested());
  EXPECT_EQ(queue.First(), SIGTERM);

  // A later signal neither ends the process nor takes the first one's place.
  ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
  EXPECT_EQ(queue.First(), SIGTERM);
  // Leaving the scope stops the waiter; the test process is still here to tell.
}

}  // namespace
}  // namespace position::cmdposition
