// LogCapture: collects the records the process-wide logger writes while it lives (as JSON, at the
// chosen threshold), so that a test can assert which messages were logged, at which level and with
// which fields. Restores the standard sink, format and threshold when it goes.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "pkg/logging/logger.h"

namespace logcapture {

// One captured record: its fields as texts (JSON strings unescaped, other values as written).
struct Record {
  std::map<std::string, std::string> fields;

  const std::string& Level() const { return Get("level"); }
  const std::string& Message() const { return Get("message"); }
  const std::string& Get(const std::string& name) const;
};

class LogCapture {
 public:
  explicit LogCapture(logging::Level threshold = logging::Level::Trace);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Record> Records() const;
  // The messages in order, each as "<level>: <message>".
  std::vector<std::string> Lines() const;
  // How many records carry this message at this level.
  int Count(const std::string& level, const std::string& message) const;
  // The first record with this message, or an empty record.
  Record Find(const std::string& message) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Record> records_;
  logging::Level oldLevel_;
  logging::Format oldFormat_;
};

// Parses one JSON log line of the logger; a line that is not one JSON object gives no fields.
Record ParseJsonLine(const std::string& line);

}  // namespace logcapture
