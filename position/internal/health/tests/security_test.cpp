// The health endpoint against hostile clients on 127.0.0.1: clients that drip their head or body
// to hold a connection, an oversized head, and a crowd of idle connections. Each must cost the
// server a bounded time and leave "/livez" answering.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "position/internal/health/health.h"
#include "position/internal/health/tests/test_server.h"

namespace health {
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

TEST_F(HealthSecurity, FiveHundredIdleConnectionsDoNotStopLivez) {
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
  // Half of them have started a request and gone quiet.
  for (std::size_t i = 0; i < idle.size(); i += 2) ASSERT_TRUE(idle[i]->Send("GET /li"));
  for (int round = 0; round < 5; ++round) {
    EXPECT_EQ(Livez(5s), 200) << "round " << round;
  }
  // The crowd was held open, not dropped, while /livez answered.
  std::string received;
  EXPECT_FALSE(idle.front()->ClosedWithin(50ms, received));
  // Half-sent requests hold a stopping server until their time-out: hang up first.
  idle.clear();
}

}  // namespace
}  // namespace health
