/*
 * Tests both return values of SleepFor and SleepUntil: true when the time runs out with no stop,
 * false at once for a stop requested before the call, false for a stop requested by another thread
 * during an hour-long wait, and true at once for a deadline already passed.
 */
#include "shared/stopsleep/sleep.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace position {

namespace {

using namespace std::chrono_literals;

TEST(SleepFor, RunsOutWithoutAStop) {
  std::stop_source source;
  EXPECT_TRUE(stopsleep::SleepFor(source.get_token(), 1ms));
}

TEST(SleepFor, AStopRequestedBeforeReturnsAtOnce) {
  std::stop_source source;
  source.request_stop();
  // An hour: only the stop can end it.
  EXPECT_FALSE(stopsleep::SleepFor(source.get_token(), 1h));
}

TEST(SleepFor, AStopDuringTheWaitEndsIt) {
  std::stop_source source;
  // The jthread joins when the test ends, after its request_stop has ended the wait.
  std::jthread stopper([&source] {
    std::this_thread::sleep_for(10ms);
    source.request_stop();
  });
  EXPECT_FALSE(stopsleep::SleepFor(source.get_token(), 1h));
}

TEST(SleepUntil, APassedTimeReturnsAtOnce) {
  std::stop_source source;
  EXPECT_TRUE(stopsleep::SleepUntil(source.get_token(), std::chrono::steady_clock::now() - 1s));
}

}  // namespace

}  // namespace position
