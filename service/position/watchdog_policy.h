// When the watchdog feeder feeds systemd, withholds the feed, or asks systemd for a restart, given
// how long the main task or the log writer has made no progress (see liveness.h).
#pragma once

#include <chrono>

namespace position::sdnotify {

struct WatchdogTiming {
  std::chrono::nanoseconds checkEvery;     // how often liveness is checked (and the feed sent)
  std::chrono::nanoseconds withholdAfter;  // no progress for longer: the feed is withheld
  std::chrono::nanoseconds restartAfter;   // no progress for longer: systemd is asked to restart
};

// The timing for the unit's WatchdogSec.
WatchdogTiming TimingFor(std::chrono::microseconds watchdogSec);

enum class WatchdogAction { Feed, Withhold, Restart };

WatchdogAction ActionFor(std::chrono::nanoseconds stalled, const WatchdogTiming& timing);

}  // namespace position::sdnotify
