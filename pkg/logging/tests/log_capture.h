// Test helpers: capture the logger's lines instead of standard error, pick fields out of JSON
// lines, and pin the local time zone.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "pkg/logging/logger.h"
#include "testsupport/scopedenv/scoped_env.h"

namespace logging::testsupport {

// While alive, every record goes to `Lines()`; afterwards the logger is back to text, info and
// standard error.
class LogCapture {
 public:
  explicit LogCapture(Format format = Format::Json, Level level = Level::Info) {
    SetFormat(format);
    SetLevel(level);
    SetSink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~LogCapture() {
    ResetSink();
    SetFormat(Format::Text);
    SetLevel(Level::Info);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The lines written since the last call.
  std::vector<std::string> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The "level" and "message" of a JSON line (the two are neighbours: nothing sorts between them
// unless a field name starts with "level" or lies between "level" and "message").
struct LevelAndMessage {
  std::string level;
  std::string message;
  bool operator==(const LevelAndMessage&) const = default;
};

inline LevelAndMessage ParseJsonLine(const std::string& line) {
  static const std::regex pattern(R"re("level":"([a-z]+)","message":"((?:[^"\\]|\\.)*)")re");
  std::smatch m;
  if (!std::regex_search(line, m, pattern)) return {"?", line};
  return {m[1], m[2]};
}

inline std::ostream& operator<<(std::ostream& os, const LevelAndMessage& lm) {
  return os << lm.level << ": " << lm.message;
}

// Sets TZ for one test (POSIX form, so no zone files are needed) and applies it; afterwards the old
// zone is back in force.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) : env_("TZ", tz) { tzset(); }

 private:
  // Declared before env_, so it runs after env_ has put the old TZ back.
  struct ApplyOnExit {
    ~ApplyOnExit() { tzset(); }
  } applyOnExit_;
  ScopedEnv env_;
};

}  // namespace logging::testsupport
