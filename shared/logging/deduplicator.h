// LogDeduplicator: keeps a recurring message of one stream from flooding the log. The first
// occurrence is logged at a chosen level, repeats at debug level, and the 5th, 25th, 125th...
// repeat again at a chosen level.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/logging/logger.h"
#include "shared/sync/mutex.h"
#include "shared/sync/thread_annotations.h"

namespace position::logging {

struct DupliSpec {
  std::string repeatGroup;
  Level logLevelOfFirstOccurrence = Level::Error;
  Level logLevelOfRepeatedOccurrences = Level::Warning;
};

struct RecordedMsg {
  std::string msg;
  std::int64_t repeatCount = 0;
  std::int64_t repeatLogTrigger = 1;
  std::string repeatGroup;
};

class LogDeduplicator {
 public:
  // Logs the message made of `args` (texts as they are, a blank between two neighbours only when
  // neither is text) under the de-duplication rules.
  template <class... Args>
  void Log(const Entry& entry, const DupliSpec& spec, const Args&... args) {
    LogValues(entry, spec, std::vector<Value>{Value(args)...});
  }
  void LogValues(const Entry& entry, const DupliSpec& spec, std::vector<Value> args);

  // A copy of the remembered messages, newest first (for tests).
  std::vector<RecordedMsg> Snapshot() const;

 private:
  mutable syncutil::Mutex mutex_;
  std::vector<RecordedMsg> recent_ GUARDED_BY(mutex_);  // newest first, at most 11
};

// Joins values the way a de-duplicated message is made from its arguments.
std::string Sprint(const std::vector<Value>& args);

}  // namespace position::logging
