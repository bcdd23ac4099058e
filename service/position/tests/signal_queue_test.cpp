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

TEST(SignalQueue, DeliversSignalsInTheOrderTheyCame) {
  SignalQueue queue({SIGINT, SIGTERM});
  ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
  EXPECT_EQ(queue.Signals().ReceiveFor(10s), SIGTERM);

  // Two signals while nobody reads: the first waits on the queue, the second finds it full.
  ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
  for (int i = 0; i < 1000 && queue.Signals().Size() == 0; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
  EXPECT_EQ(queue.Signals().ReceiveFor(10s), SIGINT);
  // Leaving the scope stops the waiter; the test process is still here to tell.
}

}  // namespace
}  // namespace position::cmdposition
