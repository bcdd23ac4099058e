// The throttle with its own action task on the real clock: trailing runs, runs that never overlap
// and never start early, and Stop. Periods are short; bounds are checked only where a fault would
// be off by a large part of the period.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "pkg/throttle/throttle.h"

namespace throttle {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// A slack for scheduling between the release of a run and the first line of the action.
constexpr Ms kSlack = 40ms;

// Records when each run of the action starts; the action can be made to take a while.
class Recorder {
 public:
  explicit Recorder(Ms actionTime = 0ms) : actionTime_(actionTime) {}

  void Run() {
    const int inside = ++inside_;
    if (inside > 1) overlapped_ = true;
    {
      std::lock_guard lock(mu_);
      starts_.push_back(Clock::now());
    }
    changed_.notify_all();
    if (actionTime_ > 0ms) std::this_thread::sleep_for(actionTime_);
    --inside_;
  }

  std::vector<Clock::time_point> Starts() {
    std::lock_guard lock(mu_);
    return starts_;
  }
  bool Overlapped() const { return overlapped_; }

  // Waits until `n` runs have started; false when that took longer than a generous limit.
  bool WaitForRuns(std::size_t n) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, 5s, [&] { return starts_.size() >= n; });
  }

 private:
  const Ms actionTime_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<Clock::time_point> starts_;
  std::atomic<int> inside_{0};
  std::atomic<bool> overlapped_{false};
};

struct Case {
  std::string name;
  Ms period;
  bool trailing;
  std::vector<int> triggersMs;  // offsets from the first run, after the trigger that started it
  int watchMs;                  // how long after the first run to watch before stopping
  std::size_t runs;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ThrottleTimingTest : public ::testing::TestWithParam<Case> {};

// Trigger schedules whose outcome holds with wide margins on a loaded machine; each later run
// never starts before one period after the one before it. The schedule counts from the first run,
// so a slow start of the action task does not shift it.
TEST_P(ThrottleTimingTest, RunsAsScheduled) {
  const Case& c = GetParam();
  Recorder rec;
  auto driver = ThrottleFunc(c.period, c.trailing, [&] { rec.Run(); });
  driver->Trigger();
  ASSERT_TRUE(rec.WaitForRuns(1));
  const Clock::time_point start = rec.Starts()[0];
  for (int at : c.triggersMs) {
    std::this_thread::sleep_until(start + Ms(at));
    driver->Trigger();
  }
  std::this_thread::sleep_until(start + Ms(c.watchMs));
  driver.reset();  // stops and joins

  const auto starts = rec.Starts();
  EXPECT_EQ(starts.size(), c.runs);
  for (std::size_t i = 1; i < starts.size(); ++i) {
    EXPECT_GE(starts[i] - starts[i - 1], c.period - kSlack) << "run " << i << " started early";
  }
  EXPECT_FALSE(rec.Overlapped());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ThrottleTimingTest,
    ::testing::Values(
        Case{"FirstTriggerOnly", 10s, false, {}, 150, 1},
        Case{"NoTrailingDropsEarlyTriggers", 300ms, false, {50, 100, 150, 200}, 700, 1},
        Case{"NoTrailingRunsAfterThePeriod", 200ms, false, {100, 400}, 700, 2},
        Case{"TrailingEarlyTriggerRunsAtPeriodEnd", 300ms, true, {60}, 700, 2},
        Case{"TrailingTriggersWhilePendingGiveOneRun", 300ms, true, {40, 80, 120, 160}, 800, 2},
        Case{"TrailingLateTriggerRunsAtOnce", 100ms, true, {300}, 500, 2}),
    [](const auto& p) { return p.param.name; });

// A period of zero or less holds nothing back: every trigger that finds no run pending releases
// one, at once.
TEST(Throttle, PeriodOfZeroOrLessRunsEveryTrigger) {
  for (Ms period : {0ms, -1000ms}) {
    for (bool trailing : {false, true}) {
      Recorder rec;
      auto driver = ThrottleFunc(period, trailing, [&] { rec.Run(); });
      for (std::size_t i = 1; i <= 5; ++i) {
        driver->Trigger();
        ASSERT_TRUE(rec.WaitForRuns(i)) << "period " << period.count() << " run " << i;
      }
    }
  }
}

TEST(Throttle, FirstRunIsLeadingNotDelayed) {
  Recorder rec;
  auto driver = ThrottleFunc(10s, true, [&] { rec.Run(); });
  const Clock::time_point t0 = Clock::now();
  driver->Trigger();
  while (rec.Starts().empty() && Clock::now() - t0 < 5s) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(rec.Starts().size(), 1u);
  EXPECT_LT(rec.Starts()[0] - t0, 5s);  // far below the 10 s period
}

// Trailing, idle task, trigger 0.3 periods after the release: the run starts one period after
// the release, not when the trigger comes.
TEST(Throttle, TrailingRunWaitsForThePeriodEnd) {
  Recorder rec;
  auto driver = ThrottleFunc(400ms, true, [&] { rec.Run(); });
  driver->Trigger();
  ASSERT_TRUE(rec.WaitForRuns(1));
  std::this_thread::sleep_until(rec.Starts()[0] + 120ms);
  const Clock::time_point trigger = Clock::now();
  driver->Trigger();
  ASSERT_TRUE(rec.WaitForRuns(2));
  driver.reset();
  const auto starts = rec.Starts();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_GE(starts[1] - starts[0], 400ms - kSlack);
  EXPECT_GE(starts[1] - trigger, 200ms) << "the trailing run started near the trigger";
}

// A trigger during a running action makes the next run start as soon as the action returns. A
// trigger soon after that must wait a whole period from that release: a wake-up meant for the
// earlier trigger (due 400 ms after run 1, 300 ms after run 2) must not start it early.
TEST(Throttle, TriggerDuringActionRunsOnReturnThenPeriodCountsFromThere) {
  Recorder rec(100ms);
  auto driver = ThrottleFunc(400ms, true, [&] { rec.Run(); });
  driver->Trigger();
  ASSERT_TRUE(rec.WaitForRuns(1));
  driver->Trigger();  // run 1 is busy for 100 ms: pending, taken when it returns
  ASSERT_TRUE(rec.WaitForRuns(2));
  std::this_thread::sleep_until(rec.Starts()[1] + 200ms);  // run 2 has returned
  driver->Trigger();  // idle task: run 3 one period after run 2
  ASSERT_TRUE(rec.WaitForRuns(3));
  driver.reset();

  const auto starts = rec.Starts();
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_GE(starts[1] - starts[0], 100ms - kSlack);
  EXPECT_LT(starts[1] - starts[0], 400ms) << "run 2 should not wait for the period end";
  EXPECT_GE(starts[2] - starts[1], 400ms - kSlack) << "run 3 started before its period ended";
  EXPECT_FALSE(rec.Overlapped());
}

// Without trailing, a trigger during the action within the period is dropped for good.
TEST(Throttle, NoTrailingTriggerDuringActionIsDropped) {
  Recorder rec(100ms);
  auto driver = ThrottleFunc(300ms, false, [&] { rec.Run(); });
  driver->Trigger();
  ASSERT_TRUE(rec.WaitForRuns(1));
  driver->Trigger();
  std::this_thread::sleep_for(600ms);
  driver.reset();
  EXPECT_EQ(rec.Starts().size(), 1u);
}

// An action longer than the period lets the next trigger release the following run at once.
TEST(Throttle, LongActionLetsNextTriggerRunAtOnce) {
  Recorder rec(250ms);
  auto driver = ThrottleFunc(100ms, false, [&] { rec.Run(); });
  driver->Trigger();
  ASSERT_TRUE(rec.WaitForRuns(1));
  std::this_thread::sleep_until(rec.Starts()[0] + 300ms);
  driver->Trigger();
  EXPECT_TRUE(rec.WaitForRuns(2));
}

// Many tasks triggering at once: the action never overlaps itself. Without trailing runs the
// releases are at least a period apart; with them a trigger during the action makes the next run
// follow right after it, so only the overlap is checked there.
TEST(Throttle, ConcurrentTriggersNeverOverlapRuns) {
  for (bool trailing : {false, true}) {
    Recorder rec(5ms);
    auto driver = ThrottleFunc(20ms, trailing, [&] { rec.Run(); });
    {
      std::vector<std::jthread> triggers;
      for (int i = 0; i < 4; ++i) {
        triggers.emplace_back([&] {
          const Clock::time_point end = Clock::now() + 300ms;
          while (Clock::now() < end) {
            driver->Trigger();
            std::this_thread::sleep_for(1ms);
          }
        });
      }
    }
    driver.reset();
    const auto starts = rec.Starts();
    EXPECT_GE(starts.size(), 3u) << "trailing " << trailing;
    if (!trailing && starts.size() > 1) {
      // Releases are more than a period apart, so the runs after the first fit into the span
      // between the first and the last, give or take the scheduling slack of two runs.
      const auto span = starts.back() - starts.front() + kSlack;
      EXPECT_LE(static_cast<long>(starts.size() - 1), span / 20ms);
    }
    EXPECT_FALSE(rec.Overlapped()) << "trailing " << trailing;
  }
}

// Stop while the action runs: the action completes, the task ends, later triggers do nothing.
TEST(Throttle, StopLetsRunningActionCompleteAndEndsTask) {
  std::atomic<bool> finished{false};
  std::atomic<int> runs{0};
  std::atomic<bool> started{false};
  auto driver = ThrottleFunc(0ms, true, [&] {
    ++runs;
    started = true;
    std::this_thread::sleep_for(150ms);
    finished = true;
  });
  driver->Trigger();
  while (!started) std::this_thread::sleep_for(1ms);
  driver->Trigger();  // pending while running: discarded by the stop
  driver->Stop();
  driver->Trigger();
  driver.reset();  // joins the task: returns only after the action completed
  EXPECT_TRUE(finished);
  EXPECT_EQ(runs, 1);
}

TEST(Throttle, StopOfAnIdleThrottleEndsTheTask) {
  std::atomic<int> runs{0};
  auto driver = ThrottleFunc(50ms, true, [&] { ++runs; });
  driver->Stop();
  driver->Trigger();
  std::this_thread::sleep_for(100ms);
  driver.reset();
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace throttle
