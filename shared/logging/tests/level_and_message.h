// The level and message of a captured record, compared as a pair in the logger's tests.
#pragma once

#include <ostream>
#include <string>

#include "testsupport/logcapture/log_capture.h"

namespace position::logging::testsupport {

struct LevelAndMessage {
  std::string level;
  std::string message;
  bool operator==(const LevelAndMessage&) const = default;
};

// The pair of one JSON line as written, found by name; "?" and the line when it is not one.
inline LevelAndMessage ParseJsonLine(const std::string& line) {
  const logcapture::Record r = logcapture::ReadLine(line);
  if (!r.Has("level")) return {"?", line};
  return {r.Level(), r.Message()};
}

inline std::ostream& operator<<(std::ostream& os, const LevelAndMessage& lm) {
  return os << lm.level << ": " << lm.message;
}

}  // namespace position::logging::testsupport
