// Tells systemd how the service is doing when it runs as a unit of Type=notify: READY=1 once the
// service has started, and WATCHDOG=1 at half the unit's watchdog interval while the service's
// own tasks answer (see liveness.h). Without NOTIFY_SOCKET nothing is sent.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "pkg/channel/channel.h"

namespace sdnotify {

void NotifyReady();

// Waits for the first signal on `signals`, marking the main task alive every second meanwhile.
int WaitForSignal(channel::Channel<int>& signals);

// Starts the watchdog feeder when systemd asked for one (WATCHDOG_USEC, WATCHDOG_PID); it runs
// until the process ends.
void StartWatchdog();

// The feeder: every `period` asks `alive` and sends WATCHDOG=1 when it answers true.
std::jthread StartWatchdogFeeder(std::chrono::microseconds period, std::function<bool()> alive);

}  // namespace sdnotify
