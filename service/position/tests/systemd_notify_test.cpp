// The notifications go to a real AF_UNIX datagram socket, named to the notifier as systemd names it
// in NOTIFY_SOCKET.
#include "service/position/systemd_notify.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "service/position/liveness.h"
#include "service/position/watchdog_policy.h"
#include "shared/logging/logger.h"
#include "shared/logging/writer_probe.h"
#include "testsupport/logcapture/stuck_writer.h"
#include "testsupport/tempdir/temp_dir.h"

namespace position {

namespace {

using namespace std::chrono_literals;

// A notification socket in a temporary folder.
class NotifySocket {
 public:
  // With `abstract`, a socket in the abstract namespace, named "@..." as systemd names such
  // sockets.
  explicit NotifySocket(bool abstract = false) {
    const std::string path = dir_ / "notify";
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
    name_ = path;
    if (abstract) name_[0] = '@';
  }
  ~NotifySocket() { ::close(fd_); }

  // The name systemd gives in NOTIFY_SOCKET.
  const std::string& Name() const { return name_; }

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
  tempdir::TempDir dir_{"notify-test"};
  std::string name_;
  int fd_ = -1;
};

// The feeder's pauses, each ended by the test: Step() lets one period run out and returns once the
// feeder has acted on it and waits in its next pause.
class ManualPauses {
 public:
  sdnotify::Pause Func() {
    return [this](std::stop_token stop, std::chrono::nanoseconds period) {
      std::unique_lock lock(pausesMutex_);
      periods_.push_back(period);
      const int mine = ++entered_;
      changed_.notify_all();
      return changed_.wait(lock, stop, [&] { return released_ >= mine; });
    };
  }
  bool Step() {
    std::unique_lock lock(pausesMutex_);
    const int next = ++released_ + 1;
    changed_.notify_all();
    return changed_.wait_for(lock, 10s, [&] { return entered_ >= next; });
  }
  std::vector<std::chrono::nanoseconds> Periods() {
    std::lock_guard lock(pausesMutex_);
    return periods_;
  }

 private:
  std::mutex pausesMutex_;
  std::condition_variable_any changed_;  // guarded by pausesMutex_, like the fields below
  int entered_ = 0;                      // pauses the feeder has begun
  int released_ = 0;                     // pauses the test has ended
  std::vector<std::chrono::nanoseconds> periods_;
};

TEST(SystemdNotify, ReadySendsReadyOnTheSocket) {
  NotifySocket socket;
  sdnotify::Notifier(socket.Name()).Ready();
  EXPECT_EQ(socket.Next(2s), "READY=1");
}

TEST(SystemdNotify, ReadyReachesAnAbstractSocket) {
  NotifySocket socket(/*abstract=*/true);
  sdnotify::Notifier(socket.Name()).Ready();
  EXPECT_EQ(socket.Next(2s), "READY=1");
}

// Without NOTIFY_SOCKET neither the ready state nor a feed goes anywhere.
TEST(SystemdNotify, NothingIsSentWithoutASocket) {
  NotifySocket socket;
  const sdnotify::Notifier none(std::nullopt);
  none.Ready();
  ManualPauses pauses;
  std::jthread feeder = sdnotify::StartWatchdogFeeder(
      none, 1s, [] { return sdnotify::WatchdogAction::Feed; }, pauses.Func());
  ASSERT_TRUE(pauses.Step());
  ASSERT_TRUE(pauses.Step());
  EXPECT_EQ(socket.Next(200ms), std::nullopt);
}

// The watchdog systemd asks for, by WATCHDOG_USEC and WATCHDOG_PID: as sd_watchdog_enabled reads
// them, a watchdog meant for another process, an interval of zero and a value that is not a whole
// number are none.
TEST(WatchdogInterval, OnlyAPositiveIntervalForThisProcess) {
  using std::chrono::microseconds;
  const std::string self = std::to_string(::getpid());
  const std::string other = std::to_string(::getpid() + 1);
  struct Case {
    std::optional<std::string> usec;
    std::optional<std::string> pid;
    std::optional<microseconds> want;
  };
  const Case cases[] = {
      {"100000", std::nullopt, microseconds(100000)},
      {"100000", self, microseconds(100000)},
      {"30000000", self, microseconds(30000000)},
      {"100000", other, std::nullopt},
      {"100000", "", std::nullopt},
      {"100000", "abc", std::nullopt},
      {"100000", self + "x", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, self, std::nullopt},
      {"0", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"-100000", std::nullopt, std::nullopt},
      {"100000us", std::nullopt, std::nullopt},
      {" 100000", std::nullopt, std::nullopt},
      {"99999999999999999999999", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sdnotify::WatchdogInterval(c.usec, c.pid), c.want)
        << "WATCHDOG_USEC=" << c.usec.value_or("(unset)")
        << " WATCHDOG_PID=" << c.pid.value_or("(unset)");
  }
}

// Each action of the policy reaches the socket as systemd expects it: a feed, nothing, a restart
// request.
TEST(SystemdNotify, FeederSendsWhatThePolicyAnswers) {
  NotifySocket socket;
  ManualPauses pauses;
  std::atomic<sdnotify::WatchdogAction> action = sdnotify::WatchdogAction::Feed;
  std::jthread feeder = sdnotify::StartWatchdogFeeder(
      sdnotify::Notifier(socket.Name()), 1s, [&] { return action.load(); }, pauses.Func());
  EXPECT_EQ(socket.Next(0ms), std::nullopt) << "sent before the first period ran out";
  ASSERT_TRUE(pauses.Step());
  EXPECT_EQ(socket.Next(2s), "WATCHDOG=1");
  ASSERT_TRUE(pauses.Step());
  EXPECT_EQ(socket.Next(2s), "WATCHDOG=1");

  action = sdnotify::WatchdogAction::Withhold;
  ASSERT_TRUE(pauses.Step());
  EXPECT_EQ(socket.Next(0ms), std::nullopt);

  action = sdnotify::WatchdogAction::Restart;
  ASSERT_TRUE(pauses.Step());
  EXPECT_EQ(socket.Next(2s), "WATCHDOG=trigger");

  action = sdnotify::WatchdogAction::Feed;
  ASSERT_TRUE(pauses.Step());
  EXPECT_EQ(socket.Next(2s), "WATCHDOG=1");
  EXPECT_EQ(socket.Next(0ms), std::nullopt) << "more than one notification per period";
  for (const auto period : pauses.Periods()) EXPECT_EQ(period, std::chrono::nanoseconds(1s));
}

// The status line goes out at once, then after each period with the line made at that moment.
TEST(SystemdNotify, StatusReporterSendsTheCurrentLineEachPeriod) {
  NotifySocket socket;
  ManualPauses pauses;
  std::atomic<int> calls{0};
  std::jthread reporter = sdnotify::StartStatusReporter(
      sdnotify::Notifier(socket.Name()), 5s,
      [&] { return "2 antennas, call " + std::to_string(++calls); }, pauses.Func());
  EXPECT_EQ(socket.Next(2s), "STATUS=2 antennas, call 1");
  ASSERT_TRUE(pauses.Step());
  EXPECT_EQ(socket.Next(2s), "STATUS=2 antennas, call 2");
  ASSERT_TRUE(pauses.Step());
  EXPECT_EQ(socket.Next(2s), "STATUS=2 antennas, call 3");
  EXPECT_EQ(socket.Next(0ms), std::nullopt) << "more than one line per period";
  for (const auto period : pauses.Periods()) EXPECT_EQ(period, std::chrono::nanoseconds(5s));
}

TEST(SystemdNotify, EnabledOnlyWithASocket) {
  EXPECT_FALSE(sdnotify::Notifier(std::nullopt).Enabled());
  EXPECT_TRUE(sdnotify::Notifier("/run/systemd/notify").Enabled());
}

// A steady clock the test moves by hand, readable from the feeder's task.
class ManualClock {
 public:
  sdnotify::Liveness::Clock::time_point Now() const {
    return sdnotify::Liveness::Clock::time_point{std::chrono::nanoseconds{ns_.load()}};
  }
  void Advance(std::chrono::nanoseconds by) { ns_.fetch_add(by.count()); }
  sdnotify::Liveness::NowFunc Func() {
    return [this] { return Now(); };
  }

 private:
  std::atomic<std::int64_t> ns_{std::chrono::nanoseconds(1h).count()};
};

enum class Stuck { MainTask, LogWriter };

struct StallCase {
  const char* name;
  std::chrono::seconds watchdogSec;
  Stuck stuck;
  std::chrono::nanoseconds stallFor;  // kForever: never recovers
  bool feedWithheld;                  // any check withholds the feed or asks for a restart
  bool restarted;                     // what systemd does, given what it hears
};

constexpr std::chrono::nanoseconds kForever = std::chrono::hours(24);

// Runs the service's checks on a clock the test drives, with one task stuck from 10 s on, and
// plays systemd's part: it restarts the service when asked to, or when more than WatchdogSec
// passes without a feed. The main task beats just after each check, so each check finds its last
// beat a whole check period old: the least favourable moment.
TEST(Watchdog, StallsLongerThanTheWatchdogIntervalRestartTheServiceShorterOnesDoNot) {
  const StallCase cases[] = {
      {"stderr blocked 5 s of a 30 s watchdog", 30s, Stuck::LogWriter, 5s, false, false},
      {"stderr blocked 15 s of a 30 s watchdog", 30s, Stuck::LogWriter, 15s, false, false},
      {"stderr blocked 25 s of a 30 s watchdog", 30s, Stuck::LogWriter, 25s, true, false},
      {"stderr blocked for good", 30s, Stuck::LogWriter, kForever, true, true},
      {"main task stuck 15 s of a 30 s watchdog", 30s, Stuck::MainTask, 15s, false, false},
      {"main task stuck 35 s of a 30 s watchdog", 30s, Stuck::MainTask, 35s, true, true},
      {"main task stuck for good", 30s, Stuck::MainTask, kForever, true, true},
      {"main task stuck 0.5 s of a 2 s watchdog", 2s, Stuck::MainTask, 500ms, false, false},
      {"main task stuck 3 s of a 2 s watchdog", 2s, Stuck::MainTask, 3s, true, true},
  };
  for (const StallCase& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    const auto start = clock.Now();
    const auto stallFrom = start + 10s;
    const auto stallUntil = stallFrom + c.stallFor;
    auto stuckNow = [&](Stuck who) {
      return c.stuck == who && clock.Now() >= stallFrom && clock.Now() < stallUntil;
    };
    sdnotify::Liveness liveness(clock.Func(), [&] { return !stuckNow(Stuck::LogWriter); });
    const sdnotify::WatchdogTiming timing = sdnotify::TimingFor(c.watchdogSec);

    bool withheld = false;
    std::optional<std::chrono::nanoseconds> restartedAfterStall;
    auto lastFeed = start;  // systemd arms the watchdog at READY=1
    const auto end = stallFrom +
                     std::min<std::chrono::nanoseconds>(c.stallFor, 10 * c.watchdogSec) +
                     3 * c.watchdogSec;
    while (clock.Now() < end && !restartedAfterStall) {
      clock.Advance(timing.checkEvery);
      const auto now = clock.Now();
      if (now - lastFeed > c.watchdogSec) {  // systemd's own timer ran out before this check
        restartedAfterStall = lastFeed + c.watchdogSec - stallFrom;
        break;
      }
      switch (sdnotify::ActionFor(liveness.Stalled(), timing)) {
        case sdnotify::WatchdogAction::Feed:
          lastFeed = now;
          break;
        case sdnotify::WatchdogAction::Withhold:
          withheld = true;
          break;
        case sdnotify::WatchdogAction::Restart:
          withheld = true;
          restartedAfterStall = now - stallFrom;
          break;
      }
      if (!stuckNow(Stuck::MainTask)) liveness.MainBeat();
    }
    EXPECT_EQ(withheld, c.feedWithheld);
    EXPECT_EQ(restartedAfterStall.has_value(), c.restarted);
    if (restartedAfterStall) {
      // Asked for as soon as a check sees the task stuck for longer than the interval (its last
      // progress was up to one check period before the stall began).
      EXPECT_GE(*restartedAfterStall, c.watchdogSec - timing.checkEvery);
      EXPECT_LE(*restartedAfterStall, c.watchdogSec + timing.checkEvery);
    }
  }
}

// The real log writer, stuck in a write: the liveness sees it stuck for as long as the write
// lasts, and free again once it completes.
TEST(Liveness, StuckLogWriterCountsAsNoProgressUntilItsWriteCompletes) {
  ManualClock clock;
  sdnotify::Liveness liveness(clock.Func(), [] { return logging::WriterResponsive(10ms); });
  logcapture::StuckWriter stuck;

  clock.Advance(25s);
  liveness.MainBeat();
  EXPECT_EQ(liveness.Stalled(), std::chrono::nanoseconds(25s));

  stuck.Release();
  EXPECT_EQ(liveness.Stalled(), std::chrono::nanoseconds(0));
}

TEST(Liveness, TheSlowerOfTheTwoCounts) {
  ManualClock clock;
  bool writerFree = true;
  sdnotify::Liveness liveness(clock.Func(), [&] { return writerFree; });
  clock.Advance(7s);
  EXPECT_EQ(liveness.Stalled(), std::chrono::nanoseconds(7s));  // main task has not beaten yet
  liveness.MainBeat();
  EXPECT_EQ(liveness.Stalled(), std::chrono::nanoseconds(0));
  writerFree = false;
  clock.Advance(3s);
  liveness.MainBeat();
  EXPECT_EQ(liveness.Stalled(), std::chrono::nanoseconds(3s));  // writer last free 3 s ago
}

// The main task's wait marks it alive while no stop comes, and returns on the stop.
TEST(Liveness, WaitingForTheStopKeepsMainAlive) {
  ManualClock clock;
  sdnotify::Liveness liveness(clock.Func(), [] { return true; });
  std::stop_source stop;
  auto waited = std::async(std::launch::async,
                           [&] { sdnotify::WaitForStop(stop.get_token(), 1ms, liveness); });
  clock.Advance(10s);
  // Without beats the main task stays 10 s behind; the next timed-out wait beats.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (liveness.Stalled() != std::chrono::nanoseconds(0) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(liveness.Stalled(), std::chrono::nanoseconds(0));
  stop.request_stop();
  waited.get();
}

}  // namespace

}  // namespace position
