// The notifications go to a real AF_UNIX datagram socket named by NOTIFY_SOCKET, as systemd's are.
#include "position/cmd/position/systemd_notify.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <semaphore>
#include <string>

#include "pkg/logging/logger.h"
#include "position/cmd/position/liveness.h"

namespace {

using namespace std::chrono_literals;

// A notification socket in a temporary folder, named in NOTIFY_SOCKET while it exists.
class NotifySocket {
 public:
  // With `abstract`, a socket in the abstract namespace, named "@..." in NOTIFY_SOCKET as systemd
  // names such sockets.
  explicit NotifySocket(bool abstract = false) {
    dir_ = std::filesystem::temp_directory_path() / ("notify-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    const std::string path = (dir_ / "notify").string();
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    socklen_t size = sizeof address;
    if (abstract) {
      address.sun_path[0] = '\0';  // the name is the path's bytes after the first, no NUL after
      size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    }
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), size), 0);
    std::string name = path;
    if (abstract) name[0] = '@';
    ::setenv("NOTIFY_SOCKET", name.c_str(), 1);
  }
  ~NotifySocket() {
    ::unsetenv("NOTIFY_SOCKET");
    ::close(fd_);
    std::filesystem::remove_all(dir_);
  }

  // The next datagram, or nothing when none comes within `timeout`.
  std::optional<std::string> Next(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
    char buffer[256];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
  }
  void Drain() {
    while (Next(0ms)) {
    }
  }

 private:
  std::filesystem::path dir_;
  int fd_ = -1;
};

TEST(SystemdNotify, ReadySendsReadyOnTheSocket) {
  NotifySocket socket;
  sdnotify::NotifyReady();
  EXPECT_EQ(socket.Next(2s), "READY=1");
}

TEST(SystemdNotify, ReadyReachesAnAbstractSocket) {
  NotifySocket socket(/*abstract=*/true);
  sdnotify::NotifyReady();
  EXPECT_EQ(socket.Next(2s), "READY=1");
}

// WATCHDOG_PID names the process the watchdog is meant for; another process starts no feeder.
TEST(SystemdNotify, NoFeederWhenTheWatchdogIsForAnotherProcess) {
  NotifySocket socket;
  ::setenv("WATCHDOG_USEC", "100000", 1);
  ::setenv("WATCHDOG_PID", std::to_string(::getpid() + 1).c_str(), 1);
  sdnotify::StartWatchdog();
  EXPECT_EQ(socket.Next(300ms), std::nullopt);
  ::unsetenv("WATCHDOG_USEC");
  ::unsetenv("WATCHDOG_PID");
}

TEST(SystemdNotify, NothingIsSentWithoutNotifySocket) {
  NotifySocket socket;
  ::unsetenv("NOTIFY_SOCKET");
  sdnotify::NotifyReady();
  sdnotify::StartWatchdog();  // WATCHDOG_USEC is unset too: no feeder
  EXPECT_EQ(socket.Next(200ms), std::nullopt);
}

// Fed while the check passes, not fed while it fails, fed again once it passes again.
TEST(SystemdNotify, FeederFeedsOnlyWhileAlive) {
  NotifySocket socket;
  std::atomic<bool> alive = true;
  std::jthread feeder = sdnotify::StartWatchdogFeeder(20ms, [&] { return alive.load(); });
  EXPECT_EQ(socket.Next(2s), "WATCHDOG=1");
  EXPECT_EQ(socket.Next(2s), "WATCHDOG=1");

  alive = false;
  std::this_thread::sleep_for(50ms);  // a check under way may still have passed
  socket.Drain();
  EXPECT_EQ(socket.Next(300ms), std::nullopt);

  alive = true;
  EXPECT_EQ(socket.Next(2s), "WATCHDOG=1");
}

TEST(Liveness, MainBeatWithinTheLimitAndFreeLoggerAreAlive) {
  sdnotify::Liveness liveness;
  liveness.MainBeat();
  EXPECT_TRUE(liveness.Alive(10s, 1s));
}

TEST(Liveness, MainTaskThatStoppedBeatingIsNotAlive) {
  sdnotify::Liveness liveness;
  liveness.MainBeat();
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(liveness.Alive(5ms, 1s));
}

TEST(Liveness, StuckLogWriterIsNotAlive) {
  sdnotify::Liveness liveness;
  std::binary_semaphore release(0);
  std::promise<void> entered;
  logging::SetSink([&](std::string_view) {
    entered.set_value();
    release.acquire();
  });
  std::jthread writer([] { logging::Root().Error("stuck"); });
  entered.get_future().wait();
  liveness.MainBeat();
  EXPECT_FALSE(liveness.Alive(10s, 50ms));
  release.release();
  writer.join();
  logging::ResetSink();
  EXPECT_TRUE(liveness.Alive(10s, 1s));
}

// The main task's wait marks it alive while no signal comes, and returns the signal.
TEST(Liveness, WaitingForASignalKeepsMainAlive) {
  channel::Channel<int> signals(1);
  auto waited = std::async(std::launch::async, [&] { return sdnotify::WaitForSignal(signals); });
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(sdnotify::ProcessLiveness().Alive(1200ms, 1s));
  signals.TrySend(15);
  EXPECT_EQ(waited.get(), 15);
}

}  // namespace
