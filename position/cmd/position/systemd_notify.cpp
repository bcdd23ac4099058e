#include "position/cmd/position/systemd_notify.h"

#include <systemd/sd-daemon.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "pkg/logging/logger.h"
#include "pkg/stopsleep/sleep.h"
#include "position/cmd/position/liveness.h"

namespace sdnotify {

using namespace std::chrono_literals;

void NotifyReady() { sd_notify(0, "READY=1"); }

int WaitForSignal(channel::Channel<int>& signals, std::chrono::nanoseconds beatEvery) {
  for (;;) {
    const std::optional<int> signal = signals.ReceiveFor(beatEvery);
    ProcessLiveness().MainBeat();
    if (signal) return *signal;
  }
}

std::jthread StartWatchdogFeeder(std::chrono::nanoseconds period,
                                 std::function<WatchdogAction()> next) {
  return std::jthread([period, next = std::move(next)](std::stop_token stop) {
    for (;;) {
      if (!stopsleep::SleepFor(stop, period)) return;
      switch (next()) {
        case WatchdogAction::Feed:
          sd_notify(0, "WATCHDOG=1");
          break;
        case WatchdogAction::Withhold:
          break;
        case WatchdogAction::Restart:
          sd_notify(0, "WATCHDOG=trigger");
          break;
      }
    }
  });
}

std::chrono::nanoseconds StartWatchdog() {
  std::uint64_t usec = 0;
  if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) return 1s;
  const WatchdogTiming timing = TimingFor(std::chrono::microseconds{usec});
  logging::Root()
      .WithField("interval",
                 std::chrono::duration_cast<std::chrono::milliseconds>(timing.checkEvery).count())
      .Info("Feeding the systemd watchdog.");
  // No log line from here on: the feeder must not wait for a log writer it is watching.
  static std::jthread feeder = StartWatchdogFeeder(
      timing.checkEvery, [timing] { return ActionFor(ProcessLiveness().Stalled(), timing); });
  return timing.checkEvery;
}

}  // namespace sdnotify
