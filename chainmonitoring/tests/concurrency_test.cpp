// Chain monitoring under concurrent use: streams registering and setting metrics while the flush
// task writes, a reader of the spool file, and clients started and stopped while others use them.
// Run under ThreadSanitizer too (label "concurrency").
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chainmonitoring/chainmonitoring.h"
#include "chainmonitoring/tests/fixture.h"

namespace chainmonitoring_test {
namespace {

using namespace chainmonitoring;
using namespace std::chrono_literals;

constexpr int kSetters = 4;
constexpr int kRegistrars = 2;
constexpr int kRounds = 400;
constexpr int kDynamic = 40;  // metrics each registrar adds

TEST(Concurrency, SettersRegistrarsAndTheFlushTask) {
  TempDir spool, tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.Path());
  auto cm = NewChainMonitoring();
  cm->WithConfig(ChainMonitoringConfig{"position", spool.Path(), "", 1ms, 0ns});
  ASSERT_TRUE(cm->Start());

  std::latch go(kSetters + kRegistrars + 1);
  std::atomic<bool> done{false};
  std::atomic<int> badReads{0}, reads{0};
  std::vector<std::jthread> threads;

  for (int t = 0; t < kSetters; ++t) {
    threads.emplace_back([&, t] {
      go.arrive_and_wait();
      // Every thread asks for the same new metric at the same moment.
      cm->Gauge("Race", "Same")->SetValue(t);
      const std::string sub = "Value" + std::to_string(t);
      for (int i = 1; i <= kRounds; ++i) {
        cm->Gauge("FromRS_GNSS", sub)->SetValue(i);
        cm->Timestamp("FromRS_GNSS", "Current_DateTime")
            ->SetValue(std::chrono::system_clock::now());
        cm->Gauge("SpeedOverGround", "Total")->SetValue(i * 0.5);
      }
    });
  }
  for (int t = 0; t < kRegistrars; ++t) {
    threads.emplace_back([&, t] {
      go.arrive_and_wait();
      cm->Gauge("Race", "Same")->SetValue(-1);
      const std::string title = std::string("Dyn").append(std::to_string(t));
      for (int i = 0; i < kDynamic; ++i) {
        cm->Gauge(title, std::string("M").append(std::to_string(i)))->SetValue(i);
        std::this_thread::yield();
      }
    });
  }
  // A reader sees whole files only: the rename replaces the file in one step.
  threads.emplace_back([&] {
    const std::regex line(R"((position (multi,)?(gauge|timestamp) [A-Za-z0-9_.,-]+ -?[0-9.]+\n)*)");
    go.arrive_and_wait();
    while (!done.load()) {
      if (auto content = ReadFile(spool / "position.txt")) {
        ++reads;
        const std::string header = "<<<vo_generic_metrics>>>\n";
        if (content->rfind(header, 0) != 0 ||
            !std::regex_match(content->substr(header.size()), line)) {
          ++badReads;
        }
      }
      std::this_thread::sleep_for(1ms);
    }
  });

  for (int i = 0; i < kSetters + kRegistrars; ++i) threads[i].join();
  // Let the task write the final values of every setter. A flush that began while the last setter
  // was still running may already show the final speed beside older values, so wait for all lines.
  std::vector<std::string> finalLines;
  for (int t = 0; t < kSetters; ++t) {
    finalLines.push_back("position multi,gauge FromRS_GNSS,Value" + std::to_string(t) + " " +
                         std::to_string(kRounds) + ".0\n");
  }
  const std::string last =
      "position multi,gauge SpeedOverGround,Total " + std::to_string(kRounds / 2) + ".0\n";
  finalLines.push_back(last);
  const auto holdsAll = [&](const std::string& content) {
    return std::ranges::all_of(
        finalLines, [&](const std::string& l) { return content.find(l) != std::string::npos; });
  };
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline &&
         !holdsAll(ReadFile(spool / "position.txt").value_or(""))) {
    std::this_thread::sleep_for(5ms);
  }
  done = true;
  threads.clear();
  cm->Stop();

  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(badReads.load(), 0);

  // One entry per identity; the racing registration made exactly one metric.
  std::set<std::string> titles;
  int races = 0;
  for (const auto& m : cm->Registry()) {
    EXPECT_TRUE(titles.insert(m->GetTitle()).second) << "duplicate " << m->GetTitle();
    races += m->GetTitle() == "Race,Same";
  }
  EXPECT_EQ(races, 1);
  EXPECT_EQ(titles.size(), 1u + kSetters + 1 + 1 + kRegistrars * kDynamic);

  const std::string content = ReadFile(spool / "position.txt").value_or("");
  for (const auto& l : finalLines) EXPECT_NE(content.find(l), std::string::npos) << l;
  cm.reset();
  EXPECT_EQ(ListDir(tmp.Path()), std::vector<std::string>{});
}

// Clients made, started and stopped over and over while other tasks go on setting values through
// Get: a stopped client may be released by any of them, which then joins its flush task.
TEST(Concurrency, StartAndStopWhileStreamsSetValues) {
  TempDir spool, tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.Path());
  std::atomic<bool> done{false};
  std::vector<std::jthread> streams;
  for (int t = 0; t < 3; ++t) {
    streams.emplace_back([&, t] {
      int i = 0;
      while (!done.load()) {
        if (auto g = Get()->Gauge("FromRS_GNSS", "Latitude")) g->SetValue(++i);
        if (auto ts = Get()->Timestamp("FromRS_GNSS", "Current_DateTime")) {
          ts->SetValue(std::chrono::system_clock::now());
        }
        if (t == 0) std::this_thread::yield();
      }
    });
  }
  for (int cycle = 0; cycle < 100; ++cycle) {
    auto cm = Get()->WithConfig(ChainMonitoringConfig{"position", spool.Path(), "", 1ms, 0ns});
    ASSERT_TRUE(cm->Start());
    std::this_thread::sleep_for(2ms);
    Get()->Stop();
  }
  done = true;
  streams.clear();
  Get()->Stop();
  EXPECT_EQ(ListDir(tmp.Path()), std::vector<std::string>{});
}

TEST(Concurrency, GetFromManyThreadsGivesOneClient) {
  Get()->Stop();
  std::latch go(8);
  std::vector<std::shared_ptr<ChainMonitoring>> got(8);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&, i] {
        go.arrive_and_wait();
        got[i] = Get();
      });
    }
  }
  for (const auto& c : got) EXPECT_EQ(c, got[0]);
  Get()->Stop();
}

// A registry entry whose lines come only when the test lets them: it holds the flush in the middle
// of writing the metrics file, as a slow disk would.
class HeldLines final : public Identifiable, public Lineable {
 public:
  std::string GetCheck() const override { return "position"; }
  std::vector<std::string> GetIdentifier() const override { return {"position", "Held"}; }
  std::string GetTitle() const override { return "Held"; }
  std::vector<std::string> GetLines() const override {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    return {"position gauge Held 1.0"};
  }
  bool WaitEntered() const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [this] { return entered_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable bool entered_ = false;  // guarded by mutex_
  bool released_ = false;         // guarded by mutex_
};

TEST(Concurrency, AFlushThatWritesDoesNotHoldUpTheRegistry) {
  TempDir spool, tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.Path());
  auto cm = NewChainMonitoring();
  cm->WithConfig(ChainMonitoringConfig{"position", spool.Path(), "", 0ns, 0ns});
  auto held = std::make_shared<HeldLines>();
  cm->AddVariable(held);

  std::future<errors::Result<void>> flushed =
      std::async(std::launch::async, [&] { return cm->Flush(); });
  ASSERT_TRUE(held->WaitEntered());
  // While the file is being written, streams still find and add their metrics.
  std::future<bool> registered = std::async(std::launch::async, [&] {
    cm->Gauge("SpeedOverGround", "Total")->SetValue(3);
    return cm->Gauge("FromRS_GNSS", "Latitude") != nullptr;
  });
  const bool inTime = registered.wait_for(10s) == std::future_status::ready;
  held->Release();
  EXPECT_TRUE(inTime) << "Gauge waited for the flush";
  EXPECT_TRUE(registered.get());
  ASSERT_TRUE(flushed.get());
  EXPECT_EQ(ReadFile(spool / "position.txt"),
            "<<<vo_generic_metrics>>>\nposition gauge Held 1.0\n");
}

}  // namespace
}  // namespace chainmonitoring_test
