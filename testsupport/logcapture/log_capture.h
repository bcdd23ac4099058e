// LogCapture: the one way a test collects what the process-wide logger writes. While it lives every
// record goes to it (JSON by default, at the chosen threshold) instead of standard error; each line
// is read by the log record reader, so fields are found by name whatever their order. When it goes,
// the logger's sink, format and threshold are back as they were.
#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "shared/logging/logger.h"
#include "shared/sync/cond_var.h"
#include "shared/sync/mutex.h"
#include "shared/sync/thread_annotations.h"
#include "testsupport/logrecord/log_record.h"

namespace position::logcapture {

// One captured line. A JSON line has its members; a text line (or anything that is not one JSON
// object) has only `line`, so Level() and Message() are empty.
using Record = logrecord::LogRecord;

class LogCapture {
 public:
  explicit LogCapture(logging::Level threshold = logging::Level::Debug,
                      logging::Format format = logging::Format::Json);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Record> Records() const;
  // The records captured since the last Take() or Clear(), which are then forgotten.
  std::vector<Record> Take();
  void Clear();

  // Each line exactly as written, with its line break.
  std::vector<std::string> Lines() const;
  // Everything captured as written (for failure output and checks that a secret never shows).
  std::string Text() const;
  // "<level>: <message>" for each record, in order.
  std::vector<std::string> Summary() const;

  // Records whose message is exactly `message`, in order.
  std::vector<Record> WithMessage(std::string_view message) const;
  std::vector<Record> WithMessagePrefix(std::string_view prefix) const;
  std::vector<Record> WithMessageAndLevel(std::string_view message, std::string_view level) const;
  // How many records carry this message (at this level, when one is given).
  int Count(std::string_view message) const;
  int Count(std::string_view level, std::string_view message) const;
  // The first record with this message, or an empty record (no line, no members).
  Record Find(std::string_view message) const;
  // The lines that contain every one of `parts`.
  std::vector<std::string> Matching(std::initializer_list<std::string_view> parts) const;

  // Waits until `done` holds for the records captured so far, at most `timeout`; the records come
  // from other threads.
  bool WaitFor(const std::function<bool(const std::vector<Record>&)>& done,
               std::chrono::nanoseconds timeout = std::chrono::seconds(10)) const;
  // Waits until at least `n` records carry `message`.
  bool WaitForCount(std::string_view message, int n,
                    std::chrono::nanoseconds timeout = std::chrono::seconds(10)) const;

 private:
  mutable syncutil::Mutex mutex_;
  mutable syncutil::CondVar changed_;  // signalled under mutex_ on every new record
  std::vector<Record> records_ GUARDED_BY(mutex_);
  std::vector<std::string> written_ GUARDED_BY(mutex_);  // records_' lines as written
  std::size_t next_ GUARDED_BY(mutex_) = 0;              // the index of the next record
  logging::Level oldLevel_;
  logging::Format oldFormat_;
  logging::Sink oldSink_;
};

// The record of one logged line (with or without its line break); a line that is not one JSON
// object gives a record with only `line`.
Record ReadLine(std::string_view line);

}  // namespace position::logcapture
