#include "pkg/itclient/tests/log_lines.h"

#include <gtest/gtest.h>

#include "pkg/logging/logger.h"
#include "testsupport/logrecord/log_record.h"

namespace itclient::testing {
namespace {

// A JSON log record of the logger; empty when the line is not one.
LogLine Parse(const std::string& s) {
  LogLine line;
  if (auto record = logrecord::ParseLogRecord(s)) {
    line.fields.insert(record->members.begin(), record->members.end());
  }
  return line;
}

// Keeps the senders' log lines out of the test output unless a test collects them.
void Quiet() {
  logging::SetSink([](std::string_view) {});
}

class QuietLog : public ::testing::Environment {
 public:
  void SetUp() override { Quiet(); }
  void TearDown() override { logging::ResetSink(); }
};

[[maybe_unused]] ::testing::Environment* const quietLog =
    ::testing::AddGlobalTestEnvironment(new QuietLog);

}  // namespace

LogLines::LogLines() {
  logging::SetFormat(logging::Format::Json);
  logging::SetLevel(logging::Level::Debug);
  logging::SetSink([this](std::string_view text) {
    std::lock_guard lock(mu_);
    lines_.push_back(Parse(std::string(text)));
  });
}

LogLines::~LogLines() {
  Quiet();
  logging::SetLevel(logging::Level::Info);
  logging::SetFormat(logging::Format::Text);
}

std::vector<LogLine> LogLines::All() const {
  std::lock_guard lock(mu_);
  return lines_;
}

std::vector<std::string> LogLines::Summary() const {
  std::vector<std::string> out;
  for (const auto& l : All()) out.push_back(l.Level() + ": " + l.Message());
  return out;
}

void LogLines::Clear() {
  std::lock_guard lock(mu_);
  lines_.clear();
}

}  // namespace itclient::testing
