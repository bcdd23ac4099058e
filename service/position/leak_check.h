// In an AddressSanitizer build, checks the heap for leaks before the process ends with _Exit, which
// skips the check the sanitizer would make at exit. Does nothing in other builds.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace position::cmdposition {

// Reports leaks on standard error as the sanitizer does ("ERROR: LeakSanitizer: ..."); the tasks
// still run, so what they hold is reachable and not reported.
inline void CheckForLeaks() {
#if defined(__SANITIZE_ADDRESS__)
  (void)__lsan_do_recoverable_leak_check();
#endif
}

}  // namespace position::cmdposition
