// The logger and a shared de-duplicator used from several tasks at once: every record stays whole
// on its own line, and the de-duplicator's counts add up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "shared/logging/deduplicator.h"
#include "shared/logging/tests/level_and_message.h"
#include "testsupport/logcapture/log_capture.h"

namespace position::logging {
namespace {

using logcapture::LogCapture;
using testsupport::ParseJsonLine;

constexpr int kThreads = 8;
constexpr int kRecordsPerThread = 400;

// Points standard error at a temporary file while alive, and gives back what was written.
class StderrToFile {
 public:
  StderrToFile() {
    char path[] = "/tmp/position-log-XXXXXX";
    fd_ = mkstemp(path);
    path_ = path;
    saved_ = dup(STDERR_FILENO);
    dup2(fd_, STDERR_FILENO);
  }
  ~StderrToFile() { Restore(); }
  StderrToFile(const StderrToFile&) = delete;
  StderrToFile& operator=(const StderrToFile&) = delete;

  std::string Restore() {
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      close(fd_);
      saved_ = -1;
    }
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path_.c_str());
    return text.str();
  }

 private:
  int fd_ = -1;
  int saved_ = -1;
  std::string path_;
};

// Records of many sizes (up to several pipe buffers) from several tasks reach standard error whole:
// each line is one record, and each task's records arrive complete and in its own order.
TEST(LoggerConcurrency, RecordsFromManyTasksStayWholeOnStandardError) {
  SetFormat(Format::Json);
  StderrToFile redirect;
  {
    std::vector<std::jthread> tasks;
    for (int t = 0; t < kThreads; ++t) {
      tasks.emplace_back([t] {
        const Entry entry = Root().WithField("task", t);
        for (int i = 0; i < kRecordsPerThread; ++i) {
          entry.WithField("padding", std::string(static_cast<std::size_t>(i * 37 % 9000), 'p'))
              .Infof("record %d", i);
        }
      });
    }
  }
  const std::string out = redirect.Restore();
  SetFormat(Format::Text);

  static const std::regex line(
      R"re(\{"@timestamp":"[^"]+","level":"info","message":"record (\d+)","padding":"p*","task":(\d)\})re");
  std::vector<int> next(kThreads, 0);
  std::istringstream lines(out);
  std::string text;
  int count = 0;
  while (std::getline(lines, text)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, line)) << text.substr(0, 200);
    const int task = std::stoi(m[2]);
    EXPECT_EQ(std::stoi(m[1]), next[task]) << "task " << task;
    next[task] = std::stoi(m[1]) + 1;
    ++count;
  }
  EXPECT_EQ(count, kThreads * kRecordsPerThread);
}

// A de-duplicator shared by several tasks: every call is one step, so however the calls
// interleave, N calls give one first line, the periodic lines at counts 5, 25, 125, 625 and 3125,
// and a debug line for every other count but 1.
TEST(LoggerConcurrency, SharedDeduplicatorCountsEveryCallOnce) {
  LogCapture capture(Level::Debug, Format::Json);
  LogDeduplicator dedup;
  const DupliSpec spec{"fail", Level::Error, Level::Warning};
  {
    std::vector<std::jthread> tasks;
    for (int t = 0; t < kThreads; ++t) {
      tasks.emplace_back([&dedup, &spec, t] {
        for (int i = 0; i < kRecordsPerThread; ++i) {
          dedup.Log(Root().WithField("task", t), spec, "GetType failed");
        }
      });
    }
  }
  int errors = 0, warnings = 0, debugs = 0;
  std::vector<std::string> periodic;
  for (const auto& line : capture.Lines()) {
    const auto lm = ParseJsonLine(line);
    if (lm.level == "error") ++errors;
    if (lm.level == "warning") {
      ++warnings;
      periodic.push_back(lm.message);
    }
    if (lm.level == "debug") ++debugs;
  }
  const int calls = kThreads * kRecordsPerThread;  // 3200: counts 0 to 3199
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(periodic, (std::vector<std::string>{
                          "(repeated 5x) [GetType failed]", "(repeated 25x) [GetType failed]",
                          "(repeated 125x) [GetType failed]", "(repeated 625x) [GetType failed]",
                          "(repeated 3125x) [GetType failed]"}));
  EXPECT_EQ(debugs, calls - 1 - 1 - warnings);
  ASSERT_EQ(dedup.Snapshot().size(), 1u);
  EXPECT_EQ(dedup.Snapshot()[0].repeatCount, calls - 1);
}

// Changing the format, the threshold and the sink while other tasks log is safe.
TEST(LoggerConcurrency, SettingsChangeWhileTasksLog) {
  LogCapture capture(Level::Info, Format::Json);
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  std::vector<std::jthread> tasks;
  for (int t = 0; t < 4; ++t) {
    tasks.emplace_back([&stop, &calls, t] {
      LogDeduplicator dedup;
      int i = 0;
      while (!stop.load()) {
        Root().WithField("task", t).Info("tick");
        dedup.Log(Root(), DupliSpec{"", Level::Info, Level::Debug}, "message ", i++ % 3);
        ++calls;
      }
    });
  }
  for (int i = 0; calls.load() < 2000; ++i) {
    SetFormat(i % 2 ? Format::Text : Format::Json);
    SetLevel(i % 3 ? Level::Debug : Level::Info);
    std::this_thread::yield();
  }
  stop = true;
  tasks.clear();
  // Every "tick" is at info level, which every threshold used here writes.
  int ticks = 0;
  for (const auto& line : capture.Lines()) ticks += line.find("tick") != std::string::npos;
  EXPECT_GE(ticks, 2000);
}

}  // namespace
}  // namespace position::logging
