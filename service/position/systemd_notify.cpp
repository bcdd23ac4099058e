/*
 * Sends state datagrams to the Unix socket named for the service manager, reads the watchdog
 * interval from its environment text, and runs the loops that keep the main heartbeat, feed the
 * watchdog and report status. Send opens and closes a new datagram socket for each message, so the
 * feeder and reporter threads, each holding its own Notifier copy, share no descriptor. Both
 * started loops are jthreads: stopping or destroying the returned thread ends the pause they wait
 * in, and the loop then returns.
 */
#include "service/position/systemd_notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "service/position/liveness.h"
#include "shared/stopsleep/sleep.h"

namespace position::sdnotify {

// The protocol is this one datagram; linking libsystemd for it would map seven libraries (about
// 1 MiB) into the process.
void Notifier::Send(std::string_view state) const {
  if (!socketName_) return;
  const std::string& name = *socketName_;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A lone "/" or "@" names nothing. The name must also be shorter than sun_path so that the
  // zeroed address keeps a terminating zero after a path.
  if (name.size() < 2 || name.size() >= sizeof address.sun_path ||
      (name[0] != '/' && name[0] != '@')) {
    return;
  }
  std::memcpy(address.sun_path, name.data(), name.size());
  // An abstract name starts with a zero byte in place of the '@'. The remaining bytes are sent
  // unchanged.
  if (name[0] == '@') address.sun_path[0] = '\0';
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // The length covers exactly the name's bytes, with no trailing zero, because every byte of an
  // abstract name up to this length belongs to it. For example, "@notify" gives the path offset
  // plus 7.
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
  (void)::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&address), size);
  ::close(fd);
}

std::optional<std::chrono::microseconds> WatchdogInterval(const std::optional<std::string>& usec,
                                                          const std::optional<std::string>& pid) {
  // Absent text, empty text, trailing characters or overflow all read as 0. For example,
  // "30000000" gives 30000000 and "30s" gives 0.
  auto number = [](const std::optional<std::string>& text) -> std::uint64_t {
    if (!text) return 0;
    const std::string_view s(*text);
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size() ? value : 0;
  };
  // An unreadable pid reads as 0, which getpid never returns, so it also means no watchdog here.
  if (pid && number(pid) != static_cast<std::uint64_t>(::getpid())) return std::nullopt;
  const std::uint64_t value = number(usec);
  // Zero, or an unreadable interval, means the watchdog is off.
  if (value == 0) return std::nullopt;
  return std::chrono::microseconds{value};
}

void WaitForStop(std::stop_token stop, std::chrono::nanoseconds beatEvery, Liveness& liveness) {
  for (;;) {
    const bool ranOut = stopsleep::SleepFor(stop, beatEvery);
    // The beat also follows the sleep that a stop cut short, so the last beat lands just before
    // returning.
    liveness.MainBeat();
    if (!ranOut) return;
  }
}

std::jthread StartWatchdogFeeder(Notifier notifier, std::chrono::nanoseconds period,
                                 std::function<WatchdogAction()> next, Pause pause) {
  if (!pause) pause = stopsleep::SleepFor;
  return std::jthread([notifier = std::move(notifier), period, next = std::move(next),
                       pause = std::move(pause)](std::stop_token stop) {
    for (;;) {
      // The first call to next comes only after one full period. A stop during the pause returns
      // without asking it.
      if (!pause(stop, period)) return;
      switch (next()) {
        case WatchdogAction::Feed:
          notifier.Send("WATCHDOG=1");
          break;
        case WatchdogAction::Withhold:
          break;
        case WatchdogAction::Restart:
          notifier.Send("WATCHDOG=trigger");
          break;
      }
    }
  });
}

std::jthread StartStatusReporter(Notifier notifier, std::chrono::nanoseconds period,
                                 std::function<std::string()> line, Pause pause) {
  if (!pause) pause = stopsleep::SleepFor;
  return std::jthread([notifier = std::move(notifier), period, line = std::move(line),
                       pause = std::move(pause)](std::stop_token stop) {
    // The do-while sends the first status before any pause. line is called on this thread each
    // time.
    do {
      notifier.Send("STATUS=" + line());
    } while (pause(stop, period));
  });
}

}  // namespace position::sdnotify
