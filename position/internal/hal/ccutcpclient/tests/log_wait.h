// Reading and waiting on the captured log in the reader's tests, whose records arrive from other
// threads.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testsupport/logcapture/log_capture.h"

namespace ccutcpclient::testing {

using logcapture::LogCapture;
using LogRecord = logcapture::Record;

// True when the field exists, even with an empty value.
inline bool Has(const LogRecord& r, const std::string& name) { return r.fields.count(name) != 0; }

// Records with exactly this message, in order.
inline std::vector<LogRecord> WithMessage(const LogCapture& log, std::string_view message) {
  std::vector<LogRecord> out;
  for (LogRecord& r : log.Records()) {
    if (r.Message() == message) out.push_back(std::move(r));
  }
  return out;
}

inline int CountMessage(const LogCapture& log, std::string_view message) {
  return static_cast<int>(WithMessage(log, message).size());
}

// Polls until `done(records)` holds; false after `timeout`.
inline bool WaitUntil(const LogCapture& log,
                      const std::function<bool(const std::vector<LogRecord>&)>& done,
                      std::chrono::nanoseconds timeout = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  // Polls every 2 ms against a steady-clock deadline; done is checked before the deadline is, so
  // even a zero timeout evaluates it once on the current records.
  while (!done(log.Records())) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline bool WaitForCount(const LogCapture& log, std::string_view message, int n,
                         std::chrono::nanoseconds timeout = std::chrono::seconds(10)) {
  return WaitUntil(
      log,
      [&](const std::vector<LogRecord>& records) {
        // The count covers every record captured so far, including those before the call: with two
        // matching records already present, n = 2 returns true at once.
        int count = 0;
        for (const LogRecord& r : records) count += r.Message() == message ? 1 : 0;
        return count >= n;
      },
      timeout);
}

}  // namespace ccutcpclient::testing
