// Pauses that end early when a task is asked to stop: the one way the service's tasks wait out a
// period (a reconnection pause, a poll interval, a flush tick).
#pragma once

#include <chrono>
#include <stop_token>

namespace position::stopsleep {

// Waits for `d`. True when the time ran out, false when `stop` was requested first (or already).
bool SleepFor(std::stop_token stop, std::chrono::nanoseconds d);

// Waits until `t` on the steady clock; true and false as for SleepFor.
bool SleepUntil(std::stop_token stop, std::chrono::steady_clock::time_point t);

}  // namespace position::stopsleep
