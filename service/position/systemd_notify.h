// Tells systemd how the service is doing when it runs as a unit of Type=notify: READY=1 once the
// service has started, WATCHDOG=1 every second while the service's own tasks make progress
// (see liveness.h and watchdog_policy.h), and a STATUS= line on its streams every few seconds.
// Without a notification socket nothing is sent.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "service/position/liveness.h"
#include "service/position/watchdog_policy.h"

namespace position::sdnotify {

// Sends states to the socket systemd names in NOTIFY_SOCKET: a path, or "@name" for an abstract
// socket. Without one, or with a name that is neither, nothing is sent.
class Notifier {
 public:
  explicit Notifier(std::optional<std::string> socketName) : socketName_(std::move(socketName)) {}
  void Send(std::string_view state) const;
  void Ready() const { Send("READY=1"); }
  // Whether there is a socket to send to.
  bool Enabled() const { return socketName_.has_value(); }

 private:
  std::optional<std::string> socketName_;
};

// The watchdog interval systemd asked for: WATCHDOG_USEC, when WATCHDOG_PID is not set or names
// this process; none when there is no watchdog for this process.
std::optional<std::chrono::microseconds> WatchdogInterval(const std::optional<std::string>& usec,
                                                          const std::optional<std::string>& pid);

// Waits until `stop` is requested, marking the main task alive in `liveness` every `beatEvery`
// meanwhile.
void WaitForStop(std::stop_token stop, std::chrono::nanoseconds beatEvery, Liveness& liveness);

// How the feeder waits out one period: true when it ran out, false when the task is to stop. Empty
// means the stop-aware sleep; tests pass one that they end by hand.
using Pause = std::function<bool(std::stop_token, std::chrono::nanoseconds)>;

// The feeder: every `period` asks `next` and sends WATCHDOG=1 for Feed, nothing for Withhold and
// WATCHDOG=trigger (systemd restarts the service as on a timeout) for Restart.
std::jthread StartWatchdogFeeder(Notifier notifier, std::chrono::nanoseconds period,
                                 std::function<WatchdogAction()> next, Pause pause = {});

// Sends "STATUS=<line>" at once and then every `period`, with the line `line` makes at that
// moment, until the task is stopped; `systemctl status` shows the latest.
std::jthread StartStatusReporter(Notifier notifier, std::chrono::nanoseconds period,
                                 std::function<std::string()> line, Pause pause = {});

}  // namespace position::sdnotify
