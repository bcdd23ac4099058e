#include "service/position/watchdog_policy.h"

#include <algorithm>

namespace position::sdnotify {

using namespace std::chrono_literals;

WatchdogTiming TimingFor(std::chrono::microseconds watchdogSec) {
  const std::chrono::nanoseconds interval = watchdogSec;
  return WatchdogTiming{
      // Every second, or four times per interval when the interval is short, so one late check
      // never lets the interval run out.
      .checkEvery = std::min<std::chrono::nanoseconds>(1s, interval / 4),
      // Stalls up to two thirds of the interval (a slow journal, a burst of disk writes, a few
      // seconds of a blocked standard error) cost nothing. Beyond that the feed stops, so that
      // systemd's own timer ends a stuck service by 5/3 of the interval even when the restart
      // request below is not understood.
      .withholdAfter = interval * 2 / 3,
      // A task stuck for longer than the whole interval gets the service restarted then, without
      // waiting for systemd's timer to run out after the last feed.
      .restartAfter = interval,
  };
}

WatchdogAction ActionFor(std::chrono::nanoseconds stalled, const WatchdogTiming& timing) {
  if (stalled > timing.restartAfter) return WatchdogAction::Restart;
  if (stalled > timing.withholdAfter) return WatchdogAction::Withhold;
  return WatchdogAction::Feed;
}

}  // namespace position::sdnotify
