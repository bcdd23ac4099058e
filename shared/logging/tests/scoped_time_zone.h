// ScopedTimeZone: pins the local time zone for one test of the record formats.
#pragma once

#include <ctime>

#include "testsupport/scopedenv/scoped_env.h"

namespace position::logging::testsupport {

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

}  // namespace position::logging::testsupport
