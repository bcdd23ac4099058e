// The health endpoint against hostile clients on 127.0.0.1: clients that drip their head or body
// to hold a connection, an oversized head, a crowd of idle connections and a process out of
// descriptors. Each must cost the server a bounded time and descriptors and leave "/livez"
// answering.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "service/health/health.h"
#include "service/health/tests/test_server.h"
#include "testsupport/logcapture/log_capture.h"

namespace position::health {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Sends `data` one byte every `pause` until it is all sent or the server closes the connection.
// Returns how long the server let the client go on.
Clock::duration Drip(RawClient& c, std::string_view data, std::chrono::milliseconds pause,
                     std::string& received) {
  const auto start = Clock::now();
  for (char byte : data) {
    if (!c.Send(std::string_view(&byte, 1))) break;
    if (c.ClosedWithin(pause, received)) break;
  }
  return Clock::now() - start;
}

// The status of the first answer in `raw`, or 0.
int StatusOf(const std::string& raw) {
  if (!raw.starts_with("HTTP/1.1 ") || raw.size() < 12) return 0;
  return std::stoi(raw.substr(9, 3));
}

class HealthSecurity : public ServerTest {
 protected:
  // A fresh connection asks for "/livez"; the status of the answer, or 0 when none came within
  // `wait`.
  int Livez(std::chrono::milliseconds wait = 5s) {
    RawClient c(port_);
    if (!c.Connected() || !c.Send("GET /livez HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")) {
      return 0;
    }
    std::string raw;
    (void)c.ClosedWithin(wait, raw);
    return StatusOf(raw);
  }
};

// A client that keeps sending, one byte at a time, is still bound by the read time-out: the time
// limit covers the whole request, not the gap between two bytes.
struct SlowCase {
  const char* name;
  std::string complete;    // the head (and body) the client means to send
  std::size_t sentAtOnce;  // how much of it goes out at once before the drip starts
};

class SlowClient : public HealthSecurity, public ::testing::WithParamInterface<SlowCase> {};

TEST_P(SlowClient, IsCutOffAtTheReadTimeout) {
  ServerSettings s;
  s.readTimeout = 400ms;
  Start(s);
  const SlowCase& slow = GetParam();
  RawClient c(port_);
  ASSERT_TRUE(c.Connected());
  ASSERT_TRUE(c.Send(std::string_view(slow.complete).substr(0, slow.sentAtOnce)));
  std::string received;
  // At 100 ms a byte the rest would take far longer than the time-out.
  const auto held =
      Drip(c, std::string_view(slow.complete).substr(slow.sentAtOnce), 100ms, received);
  EXPECT_LT(held, 10s) << "the server let a dripping client hold the connection";
  EXPECT_GE(held, 300ms) << "the server closed before its time-out";
  EXPECT_EQ(received, "") << "an incomplete request got an answer";
  EXPECT_EQ(Livez(), 200);
}

const std::string kSlowHead =
    "GET /livez HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(200, 'a') + "\r\n\r\n";
const std::string kSlowBody =
    "POST /livez HTTP/1.1\r\nHost: x\r\nContent-Length: 200\r\n\r\n" + std::string(200, 'b');

INSTANTIATE_TEST_SUITE_P(Drip, SlowClient,
                         ::testing::Values(SlowCase{"Head", kSlowHead, 20},
                                           SlowCase{"Body", kSlowBody, kSlowBody.size() - 200}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(HealthSecurity, RefusesATwoMebibyteHeadAndGoesOnServing) {
  Start(ServerSettings{});
  const std::string filler(2 * 1024 * 1024, 'a');
  RawClient c(port_);
  ASSERT_TRUE(c.Connected());
  // The server may answer and close before it has read everything: a failed send is fine.
  (void)c.Send("GET /livez HTTP/1.1\r\nHost: x\r\nX-Filler: " + filler + "\r\n\r\n");
  std::string received;
  EXPECT_TRUE(c.ClosedWithin(10s, received)) << "the connection stayed open";
  const int status = StatusOf(received);
  EXPECT_TRUE(status == 431 || (status == 0 && received.empty()))
      << "answer to a 2 MiB head: " << received.substr(0, 200);
  EXPECT_EQ(Livez(), 200);
}

// Each idle connection costs the server a socket both ends of which live in this process.
void RaiseDescriptorLimit(rlim_t wanted) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_cur >= wanted) return;
  if (limit.rlim_max < wanted) GTEST_SKIP() << "descriptor limit " << limit.rlim_max << " too low";
  limit.rlim_cur = wanted;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
}

// A crowd of idle connections holds at most the server's bound: each new connection beyond it
// closes the one that has waited longest for a request, so the newest clients, probes among them,
// are served.
TEST_F(HealthSecurity, FiveHundredIdleConnectionsAreBoundedAndLivezIsServed) {
  RaiseDescriptorLimit(1200);
  if (IsSkipped()) return;
  ServerSettings s;
  s.readTimeout = 60s;  // long enough that none of the crowd times out during the test
  Start(s);
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 500; ++i) {
    idle.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(idle.back()->Connected()) << "connection " << i;
  }
  // Half of them have started a request and gone quiet: a partial request is no activity.
  for (std::size_t i = 0; i < idle.size(); i += 2) (void)idle[i]->Send("GET /li");
  // Accepted after the whole crowd, each probe is answered.
  for (int round = 0; round < 5; ++round) {
    EXPECT_EQ(Livez(5s), 200) << "round " << round;
  }
  std::string received;
  std::size_t closed = 0;
  for (std::size_t i = 0; i < 400; ++i) closed += idle[i]->ClosedWithin(2s, received) ? 1 : 0;
  EXPECT_EQ(closed, 400u) << "the oldest idle connections were not closed to make room";
  // The newest ones were left alone.
  for (std::size_t i = 480; i < idle.size(); ++i) {
    EXPECT_FALSE(idle[i]->ClosedWithin(10ms, received)) << "connection " << i;
  }
  // Half-sent requests hold a stopping server until their time-out: hang up first.
  idle.clear();
}

// A connection in the middle of its exchange keeps its place: only idle ones are closed for room.
TEST_F(HealthSecurity, AKeptAliveClientKeepsItsPlaceWhileTheIdleAreClosed) {
  ServerSettings s;
  s.maxConnections = 4;
  s.readTimeout = 60s;
  Start(s);
  const std::string livez = "GET /livez HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string tail = "<h1>Position Service is Alive and kicking</h1>";
  RawClient regular(port_);
  ASSERT_TRUE(regular.Connected());
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 6; ++i) {
    idle.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(idle.back()->Connected());
    // The regular client asks again between two newcomers: it is never the idlest.
    ASSERT_TRUE(regular.Send(livez));
    ASSERT_TRUE(regular.ReadUntil(tail).ends_with(tail)) << "request " << i;
  }
  std::string received;
  // Four places: the regular client and the three newest idle ones.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(idle[i]->ClosedWithin(2s, received)) << i;
  for (int i = 3; i < 6; ++i) EXPECT_FALSE(idle[i]->ClosedWithin(10ms, received)) << i;
  ASSERT_TRUE(regular.Send(livez));
  EXPECT_TRUE(regular.ReadUntil(tail).ends_with(tail));
}

// Takes every free descriptor of this process until it is released, so that the server's next
// accept fails with EMFILE.
class DescriptorFiller {
 public:
  DescriptorFiller() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 256);
    ::setrlimit(RLIMIT_NOFILE, &low);
    for (;;) {
      const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) break;
      fds_.push_back(fd);
    }
  }
  ~DescriptorFiller() {
    Release();
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  DescriptorFiller(const DescriptorFiller&) = delete;
  DescriptorFiller& operator=(const DescriptorFiller&) = delete;

  bool Filled() const { return !fds_.empty(); }
  // Frees one descriptor, for the test's own client socket.
  void FreeOne() {
    ::close(fds_.back());
    fds_.pop_back();
  }
  void Release() {
    for (int fd : fds_) ::close(fd);
    fds_.clear();
  }

 private:
  rlimit saved_{};
  std::vector<int> fds_;
};

constexpr const char* kCannotAccept = "Health check service cannot accept connections; pausing.";

// Out of descriptors, the server neither spins nor gives up: it pauses, logs the run of failures
// once, and serves the waiting client as soon as a descriptor is free again. A second run of
// failures is a repeat for the de-duplicator, not a new warning.
TEST_F(HealthSecurity, AFailedAcceptPausesIsLoggedOncePerRunAndResumes) {
  logcapture::LogCapture log;
  Start(ServerSettings{});
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::unique_ptr<RawClient> client;
    {
      DescriptorFiller filler;
      ASSERT_TRUE(filler.Filled());
      filler.FreeOne();
      client = std::make_unique<RawClient>(port_);
      ASSERT_TRUE(client->Connected());
      // Its request waits in the socket until the server can accept it.
      ASSERT_TRUE(client->Send("GET /livez HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
      if (run == 0) {
        ASSERT_TRUE(log.WaitForCount(kCannotAccept, 1));
      }
      // Several pauses pass while the descriptors stay taken.
      std::this_thread::sleep_for(100ms);
    }
    auto [raw, closed] = client->ReadAll(5s);
    EXPECT_EQ(StatusOf(raw), 200) << raw;
  }
  const auto warnings = log.WithMessageAndLevel(kCannotAccept, "warning");
  ASSERT_EQ(warnings.size(), 1u) << testing::PrintToString(log.Summary());
  EXPECT_EQ(log.Count(kCannotAccept), 1);
  EXPECT_EQ(warnings.front().Get("error"), "Too many open files");
}

}  // namespace
}  // namespace position::health
