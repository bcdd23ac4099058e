// A neighbour on the train's network floods the health port: the real `position`, under the soft
// descriptor limit that systemd gives a service by default (1024), in a private namespace with a
// fake control unit, a local IT back end and a stand-in broker. A second process (connflood) holds
// 1,500 idle connections to port 80 for 30 s and opens a new one whenever one is closed. During the
// flood the antenna drops its line once. The service must go on with its own work: the antenna is
// dialled again, the new connection's fixes reach the IT back end, "/livez" answers within a
// second, the spool file keeps being written, memory and descriptors stay bounded, and after the
// flood the descriptors are back where they were.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "shared/fdio/write_all.h"
#include "source/ccutcpclient/tests/nmea_text.h"
#include "testsupport/amqpbroker/stand_in_broker.h"
#include "testsupport/fakeccu/fake_ccu.h"
#include "testsupport/httpserver/httpserver.h"
#include "testsupport/masterdatafiles/masterdata_files.h"
#include "testsupport/process/http_probe.h"
#include "testsupport/process/position.h"
#include "testsupport/process/sandbox.h"
#include "testsupport/process/sandboxed_test.h"

namespace position {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ccutcpclient::testing::Framed;
using ccutcpclient::testing::kGGA;
using ccutcpclient::testing::kGSA;
using ccutcpclient::testing::kRMC;

constexpr int kFloodConnections = 1500;
constexpr auto kFloodTime = 30s;
// The fixes of the antenna's first connection; it closes after this long, during the flood.
constexpr auto kFirstConnection = 12s;
// The antenna's reader dials again about a second after a line drops; a loaded machine may take a
// little longer.
constexpr auto kRedialWithin = 5s;
// Resident memory of the service during the flood. Nominal load takes about 10 MiB; the bound
// leaves room for 32 connections' buffers and the allocator's slack. The sanitizers' shadow memory
// and quarantine are not the service's: their builds get a bound that only catches a runaway.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kRssBoundKiB = 1024 * 1024;
#else
constexpr long kRssBoundKiB = 24 * 1024;
#endif

// A fix 10 times a second; `latitude` (ddmm.mmm, north) tells one connection's fixes from
// another's.
fakeccu::Script TenHertz(const std::string& latitude, Clock::duration length) {
  const std::string gga =
      Framed("GPGGA,123519," + latitude + ",N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
  const std::string rmc =
      Framed("GPRMC,123519,A," + latitude + ",N,01131.000,E,022.4,084.4,230324,003.1,W");
  const std::string bundle = rmc + "\r\n" + kGSA + "\r\n" + gga + "\r\n";
  fakeccu::Script script;
  for (auto sent = Clock::duration::zero(); sent < length; sent += 100ms) {
    script.push_back(fakeccu::Send(bundle));
    script.push_back(fakeccu::Pause(100ms));
  }
  return script;
}

std::size_t OpenDescriptors(pid_t pid) {
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++n;
  }
  return n;
}

// VmRSS of `pid` in KiB, or -1.
long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// The soft limit on open files of `pid`, as /proc shows it ("Max open files  <soft>  <hard>").
std::string SoftDescriptorLimit(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(limits, line);) {
    if (!line.starts_with("Max open files")) continue;
    const std::size_t start = line.find_first_not_of(' ', 14);
    return line.substr(start, line.find(' ', start) - start);
  }
  return "";
}

// When `file` was last written (nanoseconds), or 0. Outside the unit the spool file's temporary
// file is on another mount, so a flush copies into the file instead of renaming over it.
long long WrittenAt(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return 0;
  return static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

struct ProbeResult {
  int status = 0;  // 0: no answer
  Clock::duration took{};
  std::string raw;
};

// One probe as a monitoring agent sends it: the request right after the connection is made, the
// answer awaited for at most `deadline` from the start. A real probe is a process of its own that
// sends at once; here it is a thread of a test process that shares two cores with the flood, so it
// asks for a real-time priority (where permitted) to keep the scheduler from parking it between
// its connect and its send.
ProbeResult Probe(process::Sandbox& box, std::chrono::milliseconds deadline) {
  ProbeResult result;
  (void)box.InNetwork([&] {
    sched_param priority{};
    priority.sched_priority = 1;
    (void)::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &priority);
    const auto start = Clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(80);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string_view request = "GET /livez HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    std::string raw;
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        fdio::SendAll(fd, request)) {
      for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(start + deadline - Clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[1024];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        raw.append(buffer, static_cast<std::size_t>(n));
      }
    }
    if (fd >= 0) ::close(fd);
    result.took = Clock::now() - start;
    result.status = process::ParseHttpAnswer(raw, true).status;
    result.raw = std::move(raw);
  });
  return result;
}

class NeighbourFlood : public process::SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto inside = box_->InNetwork([this] {
      auto ccu = fakeccu::FakeCcu::Start(8006);
      if (!ccu) return;
      ccu_ = std::move(*ccu);
      // 48° N until the line drops, 49° N on every connection after it.
      fakeccu::Script first = TenHertz("4807.038", kFirstConnection);
      first.push_back(fakeccu::Close());
      ccu_->Enqueue(std::move(first));
      ccu_->SetDefault(TenHertz("4900.000", 10min));
      ccu_->SetConnectionLog([this](const std::string& event) {
        std::lock_guard lock(eventsMutex_);
        events_.push_back({Clock::now(), event});
      });
      it_ = std::make_unique<httpserver::Server>();
      broker_ = std::make_unique<amqpbroker::StandInBroker>();
    });
    ASSERT_TRUE(inside) << inside.error().Text();
    ASSERT_TRUE(ccu_ && it_ && broker_);
    masterdatafiles::WriteRsiFile(box_->Masterdata(), {masterdatafiles::Antenna("4711", "1")}, -1);
  }

  void TearDown() override {
    flood_.reset();
    EndService(service_);
    ccu_.reset();
    it_.reset();
    broker_.reset();
  }

  // PUTs at the IT back end whose body carries `part`.
  std::size_t PutsWith(const std::string& part) const {
    const auto requests = it_->Requests();
    return static_cast<std::size_t>(std::count_if(
        requests.begin(), requests.end(),
        [&part](const httpserver::Request& r) { return r.body.find(part) != std::string::npos; }));
  }

  std::unique_ptr<fakeccu::FakeCcu> ccu_;
  std::unique_ptr<httpserver::Server> it_;
  std::unique_ptr<amqpbroker::StandInBroker> broker_;
  std::unique_ptr<process::Child> service_;
  std::unique_ptr<process::Child> flood_;

  struct Event {
    Clock::time_point at;
    std::string what;  // "client connected", "client gone after <n> fixes"
  };
  std::mutex eventsMutex_;
  std::vector<Event> events_;  // guarded by eventsMutex_

  std::vector<Event> Events() {
    std::lock_guard lock(eventsMutex_);
    return events_;
  }
};

TEST_F(NeighbourFlood, PositionsFlowWhileFifteenHundredConnectionsHoldThePort) {
  // The soft limit of a systemd service by default, the hard one as the machine has it.
  const std::map<std::string, std::string> env = {{"LOG_JSON", "true"},
                                                  {"VESK_RSU_TYPE", "FLIRT_A"},
                                                  {"VESK_RSU_NR", "4711"},
                                                  {"CCU_HOST", "127.0.0.1"},
                                                  {"IT_GNSSDATA_URL", it_->Url("/v1/gnssdata")},
                                                  {"AMQP_URL", broker_->Url()},
                                                  {"DISABLE_FLIRTTCMSCLIENT", "true"}};
  process::Command command = process::PositionCommand(env);
  command.args.insert(command.args.begin(), {"--nofile=1024:", "--", command.program});
  command.program = "prlimit";
  auto started = box_->Start(command);
  ASSERT_TRUE(started) << started.error().Text();
  service_ = std::move(*started);
  const pid_t pid = service_->Pid();
  ASSERT_TRUE(service_->WaitForMessage("Zerdin Position service started.")) << service_->Stderr();
  ASSERT_TRUE(it_->WaitForRequests(1, 20s)) << service_->Stderr();
  ASSERT_TRUE(broker_->WaitForMessages(1, 20s)) << service_->Stderr();
  // Raised at start: the neighbour's connections are bounded anyway, the rest is headroom.
  EXPECT_NE(SoftDescriptorLimit(pid), "1024");

  std::size_t descriptorsBefore = 0;
  for (int i = 0; i < 5; ++i) {
    descriptorsBefore = std::max(descriptorsBefore, OpenDescriptors(pid));
    std::this_thread::sleep_for(100ms);
  }
  const long rssBefore = ResidentKiB(pid);

  auto flood = box_->Start({process::BuildTreeProgram("tools/connflood/connflood"),
                            {"--port", "80", "--connections", std::to_string(kFloodConnections),
                             "--seconds", std::to_string(kFloodTime.count())},
                            {}});
  ASSERT_TRUE(flood) << flood.error().Text();
  flood_ = std::move(*flood);
  const auto floodStart = Clock::now();
  // The flood is on once the neighbour reports its first second. It never holds all 1,500 for
  // long: the endpoint closes the idlest to make room, and the neighbour opens a new one at once.
  for (const auto end = Clock::now() + 10s;
       !flood_->Stdout().starts_with("1s held") && Clock::now() < end;) {
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(flood_->Stdout().starts_with("1s held")) << flood_->Stdout();
  const auto spool = box_->Spool() / "position.txt";
  long long lastWritten = WrittenAt(spool);
  int written = 0;
  std::size_t peakDescriptors = 0;
  long peakRss = 0;
  Clock::duration slowestLivez{};
  int livezAnswered = 0, livezAsked = 0;
  const std::size_t putsBefore = it_->RequestCount();
  const std::size_t messagesBefore = broker_->Messages().size();

  // Once a second while the flood lasts: a probe, the descriptors, memory and the spool file.
  while (Clock::now() < floodStart + kFloodTime - 2s) {
    const auto asked = Clock::now();
    const ProbeResult probe = Probe(*box_, 1s);
    ++livezAsked;
    if (probe.status == 200) {
      ++livezAnswered;
    } else {
      ADD_FAILURE() << "/livez: no answer after "
                    << std::chrono::duration<double, std::milli>(probe.took).count()
                    << " ms: " << probe.raw;
    }
    slowestLivez = std::max(slowestLivez, probe.took);
    peakDescriptors = std::max(peakDescriptors, OpenDescriptors(pid));
    peakRss = std::max(peakRss, ResidentKiB(pid));
    if (const long long now = WrittenAt(spool); now != 0 && now != lastWritten) {
      ++written;
      lastWritten = now;
    }
    std::this_thread::sleep_for(1s - std::min<Clock::duration>(Clock::now() - asked, 1s));
  }
  // The first connection ended during the flood, and a second one came within the usual pause.
  const std::vector<Event> events = Events();
  ASSERT_GE(events.size(), 3u) << "the antenna's line did not drop, or was not dialled again";
  ASSERT_TRUE(events[1].what.starts_with("client gone")) << events[1].what;
  EXPECT_GT(events[1].at, floodStart) << "the line dropped before the flood";
  EXPECT_EQ(events[2].what, "client connected");
  const Clock::duration redialTook = events[2].at - events[1].at;
  EXPECT_LE(redialTook, kRedialWithin) << service_->Stderr();
  const std::size_t newFixes = PutsWith("\"latitude\":49,");
  const bool floodStillOn = !flood_->WaitForOutputEnd(0ms);
  EXPECT_TRUE(floodStillOn) << "the flood ended before the checks";
  EXPECT_GE(newFixes, 1u)
      << "no fix of the new connection reached the IT back end during the flood";
  EXPECT_EQ(livezAnswered, livezAsked)
      << "slowest answer " << std::chrono::duration<double>(slowestLivez).count();
  EXPECT_GE(written, 4) << "the spool file was not written every 5 s";
  EXPECT_LE(peakDescriptors, descriptorsBefore + 40) << "before " << descriptorsBefore;
  EXPECT_LE(peakRss, kRssBoundKiB);
  EXPECT_GE(broker_->Messages().size(), messagesBefore + 5);

  // After the flood: the neighbour's connections are gone, and so are their descriptors.
  ASSERT_TRUE(flood_->WaitForOutputEnd(kFloodTime + 10s)) << flood_->Stdout();
  std::size_t descriptorsAfter = OpenDescriptors(pid);
  for (const auto end = Clock::now() + 15s;
       descriptorsAfter > descriptorsBefore && Clock::now() < end;) {
    std::this_thread::sleep_for(200ms);
    descriptorsAfter = OpenDescriptors(pid);
  }
  EXPECT_LE(descriptorsAfter, descriptorsBefore);
  const long rssAfter = ResidentKiB(pid);
  std::printf(
      "flood of %d connections for %llds: descriptors before %zu, peak %zu, after %zu; /livez "
      "%d/%d answered, slowest %.1f ms; PUTs during the flood %zu (of the new connection %zu); "
      "redial after %.1f s; spool file written %d times; RSS before %ld KiB, peak "
      "%ld "
      "KiB, after %ld KiB\n%s\n",
      kFloodConnections, static_cast<long long>(kFloodTime.count()), descriptorsBefore,
      peakDescriptors, descriptorsAfter, livezAnswered, livezAsked,
      std::chrono::duration<double, std::milli>(slowestLivez).count(),
      it_->RequestCount() - putsBefore, newFixes, std::chrono::duration<double>(redialTook).count(),
      written, rssBefore, peakRss, rssAfter, flood_->Stdout().c_str());
}

}  // namespace

}  // namespace position
