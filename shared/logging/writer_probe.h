// A probe of the log writer for the service's watchdog: it tells whether records still get
// written, without writing one.
#pragma once

#include <chrono>

namespace position::logging {

// True when the writer is free, or becomes free within `within`: no record is stuck in a write.
bool WriterResponsive(std::chrono::milliseconds within);

}  // namespace position::logging
