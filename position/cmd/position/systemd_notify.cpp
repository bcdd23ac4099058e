#include "position/cmd/position/systemd_notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "pkg/logging/logger.h"
#include "position/cmd/position/liveness.h"

namespace sdnotify {

using namespace std::chrono_literals;

namespace {

// Sends `state` as one datagram to the socket systemd names in NOTIFY_SOCKET: a path, or "@name"
// for an abstract socket. Nothing without it. The protocol is this one datagram; linking
// libsystemd for it would map seven libraries (about 1 MiB) into the process.
void notify(std::string_view state) {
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
std::uint64_t watchdogUsec() {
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

void NotifyReady() { notify("READY=1"); }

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
      if (alive()) notify("WATCHDOG=1");
    }
  });
}

void StartWatchdog() {
  const std::uint64_t usec = watchdogUsec();
  if (usec == 0) return;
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
