// LogCapture: collects the process-wide logger's JSON lines while it lives (tests only).
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/logging/logger.h"

namespace amqpbroker {

// Routes every line the process-wide logger writes into lines_ for as long as the object lives.
// Construction switches the logger to JSON at Debug level. Destruction resets the sink and returns
// it to text at Info level, whatever the settings were before.
class LogCapture {
 public:
  LogCapture() {
    logging::SetFormat(logging::Format::Json);
    logging::SetLevel(logging::Level::Debug);
    logging::SetSink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~LogCapture() {
    logging::ResetSink();
    logging::SetFormat(logging::Format::Text);
    logging::SetLevel(logging::Level::Info);
  }
  // The sink lambda captures this, so a copy would collect nothing, yet its destructor would still
  // reset the shared logger.
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Returns a copy taken under the lock, so callers can iterate while other threads keep logging.
  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The lines that contain every one of `parts`.
  std::vector<std::string> Matching(std::initializer_list<std::string_view> parts) const {
    std::vector<std::string> out;
    for (const auto& line : Lines()) {
      bool all = true;
      // With an empty `parts`, `all` stays true and every line matches.
      for (auto p : parts) all = all && line.find(p) != std::string::npos;
      if (all) out.push_back(line);
    }
    return out;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace amqpbroker
