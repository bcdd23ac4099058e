// Captures the process log as JSON lines for a test, and finds lines by message and level.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/logging/logger.h"

namespace capturedlog {

struct Line {
  std::string level;                                    // "error", "warning", ...
  std::string message;                                  // unescaped
  std::string json;                                     // the whole line
  std::map<std::string, std::string, std::less<>> raw;  // every field's JSON text
  // The JSON text of the field's value ("\"x\"", "[...]", "12") or empty when absent.
  std::string Field(std::string_view name) const;
};

class CapturedLog {
 public:
  // Installs itself as the log sink, in JSON at `threshold`; the destructor puts back the default.
  explicit CapturedLog(logging::Level threshold = logging::Level::Debug);
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;
  ~CapturedLog();

  std::vector<Line> Lines() const;
  // Lines whose message is exactly `message`, or starts with it when `prefix`.
  std::vector<Line> WithMessage(std::string_view message, bool prefix = false) const;
  std::vector<Line> WithMessageAndLevel(std::string_view message, std::string_view level) const;
  // Everything captured, one line each (for failure output and secret checks).
  std::string Text() const;

  // Waits until `done` holds for the captured lines, at most `timeout`.
  bool WaitFor(const std::function<bool(const std::vector<Line>&)>& done,
               std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Line> lines_;  // guarded by mutex_
  logging::Level oldLevel_;
  logging::Format oldFormat_;
};

}  // namespace capturedlog
