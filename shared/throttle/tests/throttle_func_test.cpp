// The throttle with its own action task: when runs start, on a clock the test moves by hand;
// runs that never overlap under concurrent triggers, and Stop, on the real clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shared/throttle/throttle.h"

namespace position::throttle {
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
      std::lock_guard lock(startsMutex_);
      starts_.push_back(Clock::now());
    }
    changed_.notify_all();
    if (actionTime_ > 0ms) std::this_thread::sleep_for(actionTime_);
    --inside_;
  }

  std::vector<Clock::time_point> Starts() {
    std::lock_guard lock(startsMutex_);
    return starts_;
  }
  bool Overlapped() const { return overlapped_; }

  // Waits until `n` runs have started; false when that took longer than a generous limit.
  bool WaitForRuns(std::size_t n) {
    std::unique_lock lock(startsMutex_);
    return changed_.wait_for(lock, 5s, [&] { return starts_.size() >= n; });
  }

 private:
  const Ms actionTime_;
  std::mutex startsMutex_;
  std::condition_variable changed_;
  std::vector<Clock::time_point> starts_;
  std::atomic<int> inside_{0};
  std::atomic<bool> overlapped_{false};
};

// The clock of the scenes below, moved by the test alone.
std::atomic<Clock::rep> manualNow{(Clock::time_point{} + 1000h).time_since_epoch().count()};
Clock::time_point ManualNow() { return Clock::time_point(Clock::duration(manualNow.load())); }

// A throttle whose action task runs for real on a clock the test moves by hand. Each step lets the
// task look at the clock and waits until it is waiting again, so a run is recorded at the exact
// instant it was released, and a run released early would show up at its early instant.
class Scene {
 public:
  // The action "takes" `actionMs` of the clock; `during` runs inside each action.
  Scene(Ms period, bool trailing, int actionMs = 0) : start_(ManualNow()), actionMs_(actionMs) {
    auto t = std::make_unique<Throttler>(period, trailing, &ManualNow);
    throttler_ = t.get();
    driver_ = ThrottleFunc(std::move(t), [this] { Run(); });
    Settle();
  }

  // Moves the clock to `ms` after the start: a millisecond at a time while a run is pending, in
  // one go while none is (nothing can start then).
  void At(int ms) {
    while (Now() < ms) {
      const int to = throttler_->Pending() ? Now() + 1 : ms;
      manualNow += std::chrono::duration_cast<Clock::duration>(Ms(to - Now())).count();
      Settle();
    }
  }
  void Trigger() {
    driver_->Trigger();
    Settle();
  }
  void During(std::function<void()> during) { during_ = std::move(during); }
  ThrottleDriver& Driver() { return *driver_; }

  // When each run started, in ms after the start.
  std::vector<int> Starts() {
    std::lock_guard lock(startsMutex_);
    return starts_;
  }

 private:
  int Now() const { return static_cast<int>((ManualNow() - start_) / 1ms); }
  void Run() {
    {
      std::lock_guard lock(startsMutex_);
      starts_.push_back(Now());
    }
    if (during_) during_();
    manualNow += std::chrono::duration_cast<Clock::duration>(Ms(actionMs_)).count();
  }
  void Settle() {
    const std::uint64_t before = throttler_->Waits();
    throttler_->ClockMoved();
    const auto limit = Clock::now() + 10s;
    while (throttler_->Waits() == before && Clock::now() < limit) std::this_thread::yield();
    ASSERT_GT(throttler_->Waits(), before) << "the action task did not come back to its wait";
  }

  const Clock::time_point start_;
  const int actionMs_;
  std::function<void()> during_;
  std::mutex startsMutex_;
  std::vector<int> starts_;  // guarded by startsMutex_
  Throttler* throttler_ = nullptr;
  std::unique_ptr<ThrottleDriver> driver_;  // last: its task stops before the rest goes
};

struct Case {
  std::string name;
  Ms period;
  bool trailing;
  std::vector<int> triggersMs;  // instants of the triggers after the first, which comes at 0
  int watchMs;                  // how long to move the clock on
  std::vector<int> startsMs;    // when the runs start
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ThrottleTimingTest : public ::testing::TestWithParam<Case> {};

TEST_P(ThrottleTimingTest, RunsAsScheduled) {
  const Case& c = GetParam();
  Scene scene(c.period, c.trailing);
  scene.Trigger();
  for (int at : c.triggersMs) {
    scene.At(at);
    scene.Trigger();
  }
  scene.At(c.watchMs);
  EXPECT_EQ(scene.Starts(), c.startsMs);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ThrottleTimingTest,
    ::testing::Values(
        Case{"NoTrailingDropsEarlyTriggers", 300ms, false, {50, 100, 150, 200, 300}, 700, {0}},
        Case{"NoTrailingRunsAfterThePeriod", 200ms, false, {100, 400}, 700, {0, 400}},
        Case{"TrailingEarlyTriggerRunsAtPeriodEnd", 300ms, true, {60}, 700, {0, 300}},
        Case{"TrailingTriggersWhilePendingGiveOneRun",
             300ms,
             true,
             {40, 80, 120, 160},
             800,
             {0, 300}},
        Case{"TrailingLateTriggerRunsAtOnce", 100ms, true, {300}, 500, {0, 300}},
        // Trailing, trigger 0.3 periods after the release: the run comes one period after the
        // release, not when the trigger comes.
        Case{"TrailingRunWaitsForThePeriodEnd", 400ms, true, {120}, 600, {0, 400}}),
    [](const auto& p) { return p.param.name; });

// A trigger during a running action makes the next run start as soon as the action returns. A
// trigger soon after that must wait a whole period from that release: a wake-up meant for the
// earlier trigger (due 400 ms after run 1, 300 ms after run 2) must not start it early.
TEST(Throttle, TriggerDuringActionRunsOnReturnThenPeriodCountsFromThere) {
  Scene scene(400ms, true, /*actionMs=*/100);
  bool first = true;
  scene.During([&] {
    if (std::exchange(first, false)) scene.Driver().Trigger();  // run 1 is busy: pending
  });
  scene.Trigger();  // run 1 at 0, returns at 100; run 2 at once, returns at 200
  scene.At(300);
  scene.Trigger();  // idle task: run 3 one period after run 2's release
  scene.At(700);
  EXPECT_EQ(scene.Starts(), (std::vector<int>{0, 100, 500}));
}

// Without trailing, a trigger during the action within the period is dropped for good.
TEST(Throttle, NoTrailingTriggerDuringActionIsDropped) {
  Scene scene(300ms, false, /*actionMs=*/100);
  scene.During([&] { scene.Driver().Trigger(); });
  scene.Trigger();
  scene.At(600);
  EXPECT_EQ(scene.Starts(), (std::vector<int>{0}));
}

// An action longer than the period lets the next trigger release the following run at once.
TEST(Throttle, LongActionLetsNextTriggerRunAtOnce) {
  Scene scene(100ms, false, /*actionMs=*/250);
  scene.Trigger();
  scene.At(300);
  scene.Trigger();
  EXPECT_EQ(scene.Starts(), (std::vector<int>{0, 300}));
}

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
}  // namespace position::throttle
