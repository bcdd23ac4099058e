// Chain monitoring under concurrent use: streams setting values (new and known) while the flush
// task writes, a reader of the spool file, the task started and stopped while streams set values,
// and a flush held up in its write. Run under ThreadSanitizer too (label "concurrency").
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <latch>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shared/chainmonitoring/chainmonitoring.h"
#include "shared/chainmonitoring/tests/fixture.h"
#include "testsupport/eventually/eventually.h"
#include "testsupport/logcapture/log_capture.h"

namespace position::chainmonitoring_test {
namespace {

using namespace chainmonitoring;
using namespace std::chrono_literals;

constexpr int kSetters = 4;
constexpr int kRegistrars = 2;
constexpr int kRounds = 400;
constexpr int kDynamic = 40;  // metrics each registrar adds

TEST(Concurrency, SettersRegistrarsAndTheFlushTask) {
  Spool s("/tmp", 1ms);
  ChainMonitoring& cm = s.cm;
  logcapture::LogCapture log(logging::Level::Debug);
  ASSERT_TRUE(cm.Start());

  std::latch go(kSetters + kRegistrars + 1);
  std::atomic<bool> done{false};
  std::atomic<int> badReads{0}, reads{0};
  std::vector<std::jthread> threads;

  for (int t = 0; t < kSetters; ++t) {
    threads.emplace_back([&, t] {
      go.arrive_and_wait();
      // Every thread sets the same new metric at the same moment.
      cm.SetGauge("Race", "Same", t);
      const std::string sub = "Value" + std::to_string(t);
      for (int i = 1; i <= kRounds; ++i) {
        cm.SetGauge("FromRS_GNSS", sub, i);
        cm.SetTimestamp("FromRS_GNSS", "Current_DateTime", std::chrono::system_clock::now());
        cm.SetGauge("SpeedOverGround", "Total", i * 0.5);
      }
    });
  }
  for (int t = 0; t < kRegistrars; ++t) {
    threads.emplace_back([&, t] {
      go.arrive_and_wait();
      cm.SetGauge("Race", "Same", -1);
      const std::string title = std::string("Dyn").append(std::to_string(t));
      for (int i = 0; i < kDynamic; ++i) {
        cm.SetGauge(title, std::string("M").append(std::to_string(i)), i);
        std::this_thread::yield();
      }
    });
  }
  // A reader sees whole files only: the rename replaces the file in one step.
  threads.emplace_back([&] {
    const std::regex line(R"((position (multi,)?(gauge|timestamp) [A-Za-z0-9_.,-]+ -?[0-9.]+\n)*)");
    go.arrive_and_wait();
    while (!done.load()) {
      if (auto content = ReadFile(s.dir / "position.txt")) {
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
  finalLines.push_back("position multi,gauge SpeedOverGround,Total " + std::to_string(kRounds / 2) +
                       ".0\n");
  const auto holdsAll = [&](const std::string& content) {
    return std::ranges::all_of(
        finalLines, [&](const std::string& l) { return content.find(l) != std::string::npos; });
  };
  EXPECT_TRUE(eventually::Eventually([&] { return holdsAll(s.Metrics()); })) << s.Metrics();
  done = true;
  threads.clear();
  cm.Stop();

  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(badReads.load(), 0);

  // One line per name; the racing first sets made exactly one metric. (The task's last flush may
  // have come before the registrars' last values.)
  ASSERT_TRUE(cm.Flush());
  std::istringstream content(s.Metrics());
  std::vector<std::string> titles;  // the third field of each line
  for (std::string l; std::getline(content, l);) {
    std::istringstream fields(l);
    std::string check, type, title;
    if (fields >> check >> type >> title) titles.push_back(title);
  }
  const auto sorted = titles;
  std::ranges::sort(titles);
  EXPECT_EQ(titles, sorted) << "lines out of order";
  EXPECT_EQ(std::ranges::unique(titles).begin(), titles.end()) << "a name with two lines";
  EXPECT_EQ(titles.size(), 1u + kSetters + 1 + 1 + kRegistrars * kDynamic);
  EXPECT_EQ(log.Count("Added Chain Monitoring gauge metric Race,Same for check position"), 1);
  EXPECT_EQ(ListDir(s.tmp.Path()), std::vector<std::string>{});
}

// The task started and stopped over and over while other tasks go on setting values.
TEST(Concurrency, StartAndStopWhileStreamsSetValues) {
  Spool s("/tmp", 1ms);
  std::atomic<bool> done{false};
  std::vector<std::jthread> streams;
  for (int t = 0; t < 3; ++t) {
    streams.emplace_back([&, t] {
      int i = 0;
      while (!done.load()) {
        s.cm.SetGauge("FromRS_GNSS", "Latitude", ++i);
        s.cm.SetTimestamp("FromRS_GNSS", "Current_DateTime", std::chrono::system_clock::now());
        if (t == 0) std::this_thread::yield();
      }
    });
  }
  for (int cycle = 0; cycle < 100; ++cycle) {
    ASSERT_TRUE(s.cm.Start());
    std::this_thread::sleep_for(2ms);
    s.cm.Stop();
  }
  done = true;
  streams.clear();
  EXPECT_EQ(ListDir(s.tmp.Path()), std::vector<std::string>{});
}

// A flush held up in its write, as on a slow disk, does not hold up the streams: the metrics file
// is a FIFO whose buffer the test has filled, in a spool directory on another file system than the
// temporary one, so the flush copies into the FIFO and waits until the test reads.
TEST(Concurrency, AFlushThatWritesDoesNotHoldUpTheStreams) {
  Spool s("/dev/shm");
  ASSERT_NE(DeviceOf(s.tmp.Path()), DeviceOf(s.dir.Path()));
  const std::string fifo = s.dir / "position.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Pages first, then single bytes: a small write waits for room for all its bytes.
  std::size_t filled = 0;
  for (const std::size_t size : {std::size_t{4096}, std::size_t{1}}) {
    const std::string block(size, 'x');
    ssize_t n;
    while ((n = ::write(fd, block.data(), block.size())) > 0) filled += static_cast<std::size_t>(n);
    ASSERT_EQ(errno, EAGAIN);
  }

  s.cm.SetGauge("SpeedOverGround", "Total", 3);
  std::future<errors::Result<void>> flushed =
      std::async(std::launch::async, [&] { return s.cm.Flush(); });
  // The temporary file exists from the start of the write until the copy ends.
  ASSERT_TRUE(eventually::Eventually([&] { return !ListDir(s.tmp.Path()).empty(); }));
  std::future<std::optional<double>> set = std::async(std::launch::async, [&] {
    s.cm.SetGauge("SpeedOverGround", "Total", 4);
    s.cm.SetGauge("FromRS_GNSS", "Latitude", 52);
    return s.cm.GaugeValue("FromRS_GNSS", "Latitude");
  });
  const bool inTime = set.wait_for(10s) == std::future_status::ready;
  EXPECT_EQ(flushed.wait_for(0s), std::future_status::timeout) << "the flush was not held up";

  // Reads everything until the flush is done, then what is left.
  std::string read;
  char buf[4096];
  const auto drain = [&] {
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
      read.append(buf, static_cast<size_t>(n));
  };
  while (flushed.wait_for(1ms) != std::future_status::ready) drain();
  drain();
  ::close(fd);
  EXPECT_TRUE(inTime) << "SetGauge waited for the flush";
  EXPECT_EQ(set.get(), 52.0);
  ASSERT_TRUE(flushed.get());
  // The file holds the values of the moment the flush began.
  ASSERT_GE(read.size(), filled);
  EXPECT_EQ(read.substr(filled),
            "<<<vo_generic_metrics>>>\nposition multi,gauge SpeedOverGround,Total 3.0\n");
}

}  // namespace
}  // namespace position::chainmonitoring_test
