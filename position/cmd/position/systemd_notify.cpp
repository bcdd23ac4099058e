#include "position/cmd/position/systemd_notify.h"

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "pkg/logging/logger.h"
#include "position/cmd/position/liveness.h"

namespace sdnotify {

using namespace std::chrono_literals;

void NotifyReady() { sd_notify(0, "READY=1"); }

int WaitForSignal(channel::Channel<int>& signals) {
  for (;;) {
    const std::optional<int> signal = signals.ReceiveFor(1s);
    ProcessLiveness().MainBeat();
    if (signal) return *signal;
  }
}

std::jthread StartWatchdogFeeder(std::chrono::microseconds period, std::function<bool()> alive) {
  return std::jthread([period, alive = std::move(alive)](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    for (;;) {
      // Nothing notifies the condition: it only sleeps out the period or wakes on stop.
      wake.wait_for(lock, stop, period, [] { return false; });
      if (stop.stop_requested()) return;
      if (alive()) sd_notify(0, "WATCHDOG=1");
    }
  });
}

void StartWatchdog() {
  std::uint64_t usec = 0;
  if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) return;
  const std::chrono::microseconds period{usec / 2};
  // The main task beats every second; allow it a whole feeding period, at least 3 s.
  const auto mainWithin = std::max<std::chrono::milliseconds>(
      3s, std::chrono::duration_cast<std::chrono::milliseconds>(period));
  logging::Root()
      .WithField("interval", std::chrono::duration_cast<std::chrono::milliseconds>(period).count())
      .Info("Feeding the systemd watchdog.");
  static std::jthread feeder =
      StartWatchdogFeeder(period, [mainWithin] { return ProcessLiveness().Alive(mainWithin, 2s); });
}

}  // namespace sdnotify
