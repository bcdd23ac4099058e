// Captures the process-wide logger's records as JSON during a test, at trace level, and reads
// their top-level members back.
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

namespace ccutcpclient::testing {

// One log record: its top-level members, strings unescaped, other values as their JSON text.
struct LogRecord {
  std::map<std::string, std::string> members;
  std::string raw;

  std::string Get(const std::string& name) const {
    auto it = members.find(name);
    return it == members.end() ? std::string() : it->second;
  }
  bool Has(const std::string& name) const { return members.count(name) != 0; }
  std::string Message() const { return Get("message"); }
  std::string Level() const { return Get("level"); }
};

// Reads the members of a one-line JSON object (enough for the logger's records).
LogRecord ParseRecord(std::string_view line);

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();

  std::vector<LogRecord> Records() const;
  // Records with exactly this message, in order.
  std::vector<LogRecord> WithMessage(std::string_view message) const;
  int Count(std::string_view message) const {
    return static_cast<int>(WithMessage(message).size());
  }
  // Waits until `done(records)` holds; false after `timeout`.
  bool WaitUntil(const std::function<bool(const std::vector<LogRecord>&)>& done,
                 std::chrono::nanoseconds timeout = std::chrono::seconds(10)) const;
  bool WaitForCount(std::string_view message, int n,
                    std::chrono::nanoseconds timeout = std::chrono::seconds(10)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<LogRecord> records_;  // guarded by mutex_
};

}  // namespace ccutcpclient::testing
