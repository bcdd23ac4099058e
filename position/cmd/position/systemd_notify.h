// Tells systemd how the service is doing when it runs as a unit of Type=notify: READY=1 once the
// service has started, and WATCHDOG=1 every second while the service's own tasks make progress
// (see liveness.h and watchdog_policy.h). Without NOTIFY_SOCKET nothing is sent.
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <thread>

#include "pkg/channel/channel.h"
#include "position/cmd/position/liveness.h"
#include "position/cmd/position/watchdog_policy.h"

namespace sdnotify {

void NotifyReady();

// Waits for the first signal on `signals`, marking the main task alive in `liveness` every
// `beatEvery` meanwhile.
int WaitForSignal(channel::Channel<int>& signals,
                  std::chrono::nanoseconds beatEvery = std::chrono::seconds(1),
                  Liveness& liveness = ProcessLiveness());

// Starts the watchdog feeder when systemd asked for one (WATCHDOG_USEC, WATCHDOG_PID); it runs
// until the process ends. Returns how often the main task should mark itself alive.
std::chrono::nanoseconds StartWatchdog();

// How the feeder waits out one period: true when it ran out, false when the task is to stop. Empty
// means the stop-aware sleep; tests pass one that they end by hand.
using Pause = std::function<bool(std::stop_token, std::chrono::nanoseconds)>;

// The feeder: every `period` asks `next` and sends WATCHDOG=1 for Feed, nothing for Withhold and
// WATCHDOG=trigger (systemd restarts the service as on a timeout) for Restart.
std::jthread StartWatchdogFeeder(std::chrono::nanoseconds period,
                                 std::function<WatchdogAction()> next, Pause pause = {});

}  // namespace sdnotify
