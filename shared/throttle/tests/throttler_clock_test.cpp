// The release rules of the Throttler on a clock the test sets by hand, so that triggers land at
// exact instants (a trigger exactly one period after a release, for instance).
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "shared/throttle/throttle.h"

namespace position::throttle {
namespace {

using namespace std::chrono_literals;
using Clock = Throttler::Clock;

// Starts well away from the clock's zero point, which the Throttler reads as "never released".
Clock::time_point fakeNow = Clock::time_point{} + 1000h;
Clock::time_point FakeClock() { return fakeNow; }

struct Case {
  std::string name;
  std::chrono::milliseconds period;
  std::vector<int> triggersMs;  // offsets of the triggers, in order
  std::vector<int> releasesMs;  // the triggers whose run is released at once
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ThrottlerClockTest : public ::testing::TestWithParam<Case> {};

// Without trailing runs every released run is taken at once, so a test thread can call Next
// itself right after the trigger that released it.
TEST_P(ThrottlerClockTest, ReleasesLeadingRunsOnly) {
  const Case& c = GetParam();
  const Clock::time_point start = Clock::time_point{} + 1000h;
  fakeNow = start;
  Throttler t(c.period, /*trailing=*/false, &FakeClock);
  std::vector<int> released;
  for (int at : c.triggersMs) {
    fakeNow = start + std::chrono::milliseconds(at);
    t.Trigger();
    if (t.Pending()) {
      ASSERT_TRUE(t.Next());
      released.push_back(at);
    }
  }
  EXPECT_EQ(released, c.releasesMs);
}

std::vector<int> Every(int stepMs, int untilMs) {
  std::vector<int> v;
  for (int at = 0; at <= untilMs; at += stepMs) v.push_back(at);
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ThrottlerClockTest,
    ::testing::Values(
        Case{"FirstTriggerRunsAtOnce", 1000ms, {0}, {0}},
        // The trigger exactly one period after a release is not later than the period.
        Case{"OneSecondEveryHundredMs", 1000ms, Every(100, 3400), {0, 1100, 2200, 3300}},
        Case{"ExactlyOnePeriodIsDropped", 1000ms, {0, 1000}, {0}},
        Case{"JustOverOnePeriodRuns", 1000ms, {0, 1000, 1001}, {0, 1001}},
        Case{"TriggersWithinPeriodLeaveNoRun", 500ms, {0, 1, 2, 250, 499, 500}, {0}},
        Case{"ZeroPeriodAlwaysRuns", 0ms, {0, 0, 0, 1, 1}, {0, 0, 0, 1, 1}},
        Case{"NegativePeriodAlwaysRuns", -5ms, {0, 0, 3, 3}, {0, 0, 3, 3}}),
    [](const auto& p) { return p.param.name; });

// `last` is the moment the run is released to the task, not the moment of the trigger.
TEST(ThrottlerClock, PeriodCountsFromTheReleaseNotTheTrigger) {
  const Clock::time_point start = Clock::time_point{} + 2000h;
  fakeNow = start;
  Throttler t(100ms, false, &FakeClock);
  t.Trigger();
  fakeNow = start + 60ms;  // the task takes the run late
  ASSERT_TRUE(t.Next());
  fakeNow = start + 150ms;  // 150 ms after the trigger, 90 ms after the release
  t.Trigger();
  EXPECT_FALSE(t.Pending());
  fakeNow = start + 161ms;
  t.Trigger();
  EXPECT_TRUE(t.Pending());
}

// A period too long for the clock's count past the release holds back every later trigger; it
// must not wrap round to an instant in the past.
TEST(ThrottlerClock, PeriodBeyondTheClocksRangeHoldsBackEveryLaterTrigger) {
  const Clock::time_point start = Clock::time_point{} + 5000h;
  fakeNow = start;
  Throttler t(std::chrono::nanoseconds::max() - 1ns, false, &FakeClock);
  t.Trigger();
  ASSERT_TRUE(t.Next());
  for (auto later : {1ns, std::chrono::nanoseconds(100h), std::chrono::nanoseconds(100'000h)}) {
    fakeNow = start + later;
    t.Trigger();
    EXPECT_FALSE(t.Pending()) << later.count() << " ns after the release";
  }
}

TEST(ThrottlerClock, TriggersWhilePendingMerge) {
  fakeNow = Clock::time_point{} + 3000h;
  Throttler t(100ms, false, &FakeClock);
  t.Trigger();
  t.Trigger();
  t.Trigger();
  ASSERT_TRUE(t.Next());
  EXPECT_FALSE(t.Pending());
}

TEST(ThrottlerClock, StopEndsNextAndIgnoresTriggers) {
  fakeNow = Clock::time_point{} + 4000h;
  Throttler t(100ms, true, &FakeClock);
  t.Trigger();
  t.Stop();
  EXPECT_FALSE(t.Next()) << "a pending run is discarded by Stop";
  t.Trigger();
  EXPECT_FALSE(t.Pending());
  EXPECT_FALSE(t.Next());
}

}  // namespace
}  // namespace position::throttle
