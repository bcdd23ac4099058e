#include "position/cmd/position/systemd_notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "pkg/logging/logger.h"
#include "pkg/stopsleep/sleep.h"
#include "position/cmd/position/liveness.h"

namespace sdnotify {

using namespace std::chrono_literals;

namespace {

// Sends `state` as one datagram to the socket systemd names in NOTIFY_SOCKET: a path, or "@name"
// for an abstract socket. Nothing without it. The protocol is this one datagram; linking
// libsystemd for it would map seven libraries (about 1 MiB) into the process.
void Notify(std::string_view state) {
  const char* const socketName = std::getenv("NOTIFY_SOCKET");
  if (socketName == nullptr) return;
  const std::size_t length = std::strlen(socketName);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (length < 2 || length >= sizeof address.sun_path ||
      (socketName[0] != '/' && socketName[0] != '@')) {
    return;
  }
  std::memcpy(address.sun_path, socketName, length);
  if (socketName[0] == '@') address.sun_path[0] = '\0';
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
  (void)::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&address), size);
  ::close(fd);
}

// The watchdog interval systemd asked for (WATCHDOG_USEC, for this process when WATCHDOG_PID is
// set), or 0.
std::uint64_t WatchdogUsec() {
  auto number = [](const char* text) -> std::uint64_t {
    if (text == nullptr) return 0;
    const std::string_view s(text);
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size() ? value : 0;
  };
  if (const char* pid = std::getenv("WATCHDOG_PID")) {
    if (number(pid) != static_cast<std::uint64_t>(::getpid())) return 0;
  }
  return number(std::getenv("WATCHDOG_USEC"));
}

}  // namespace

void NotifyReady() { Notify("READY=1"); }

int WaitForSignal(channel::Channel<int>& signals, std::chrono::nanoseconds beatEvery,
                  Liveness& liveness) {
  for (;;) {
    const std::optional<int> signal = signals.ReceiveFor(beatEvery);
    liveness.MainBeat();
    if (signal) return *signal;
  }
}

std::jthread StartWatchdogFeeder(std::chrono::nanoseconds period,
                                 std::function<WatchdogAction()> next, Pause pause) {
  if (!pause) pause = stopsleep::SleepFor;
  return std::jthread(
      [period, next = std::move(next), pause = std::move(pause)](std::stop_token stop) {
        for (;;) {
          if (!pause(stop, period)) return;
          switch (next()) {
            case WatchdogAction::Feed:
              Notify("WATCHDOG=1");
              break;
            case WatchdogAction::Withhold:
              break;
            case WatchdogAction::Restart:
              Notify("WATCHDOG=trigger");
              break;
          }
        }
      });
}

std::chrono::nanoseconds StartWatchdog() {
  const std::uint64_t usec = WatchdogUsec();
  if (usec == 0) return 1s;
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
