// The real position-check executable against real peers, inside a private mount and network
// namespace (so port 80, 161, 8006, 8007 and the service's fixed folders are the test's own): fake
// control units on 8006 and 8007, a local HTTP server as the IT back end, RabbitMQ with a user of
// its own, snmpd on 161 with the test STADLER-IM-MIB, masterdata and spool folders. Every peer up
// gives all rows ok; then each fault, one at a time, must fail exactly its own row.
//
// Needs root (the sandbox) and RabbitMQ at fixed ports: run it inside /work/isolated.sh or CI.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "shared/easysnmp/session.h"
#include "shared/easysnmp/snmp_client.h"
#include "source/ccutcpclient/tests/nmea_text.h"
#include "testsupport/amqpbroker/rabbitmq.h"
#include "testsupport/fakeccu/fake_ccu.h"
#include "testsupport/httpserver/httpserver.h"
#include "testsupport/masterdatafiles/masterdata_files.h"
#include "testsupport/process/child.h"
#include "testsupport/process/position.h"
#include "testsupport/process/sandbox.h"
#include "testsupport/snmpagent/snmp_agent.h"

namespace position {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ccutcpclient::testing::Framed;
using Env = std::map<std::string, std::string>;

constexpr const char* kAmqpUser = "unit4711";
constexpr const char* kAmqpSecret = "amqpS3cretValue";
constexpr const char* kCommunity = "tcmsC0mmunity";
constexpr const char* kItPassword = "itPassw0rdValue";
// An override that leaves the variable out of the environment file.
constexpr const char* kUnset = "<unset>";

std::string Executable() {
  return process::BuildTreeProgram("service/position-check/position-check");
}

// hhmmss of the clock now (UTC): fixes that are not stale.
std::string TimeNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const hh_mm_ss t{floor<seconds>(now - floor<days>(now))};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d", static_cast<int>(t.hours().count()),
                static_cast<int>(t.minutes().count()), static_cast<int>(t.seconds().count()));
  return buf;
}

// A 1 Hz antenna sending fixes of the given quality and satellite count, stamped now.
fakeccu::Script Fixes(const std::string& quality = "1", const std::string& satellites = "08") {
  const std::string t = TimeNow();
  const std::string bundle =
      Framed("GPRMC," + t + ",A,4807.038,N,01131.000,E,022.4,084.4,230324,003.1,W") + "\r\n" +
      Framed("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1") + "\r\n" +
      Framed("GPGGA," + t + ",4807.038,N,01131.000,E," + quality + "," + satellites +
             ",0.9,545.4,M,46.9,M,,") +
      "\r\n";
  fakeccu::Script s;
  for (int i = 0; i < 30; ++i) {
    s.push_back(fakeccu::Send(bundle));
    s.push_back(fakeccu::Pause(200ms));
  }
  return s;
}

// Text that frames like NMEA but is none: a wrong baud rate or another protocol on the port.
fakeccu::Script Garbage() {
  fakeccu::Script s;
  for (int i = 0; i < 30; ++i) {
    s.push_back(fakeccu::Send("$\x7f\x13GP*Q9\r\n$GPGGA,12,xx*00\r\n"));
    s.push_back(fakeccu::Pause(200ms));
  }
  return s;
}

struct Result {
  int code = -1;
  std::string out;
  std::string err;
  std::chrono::milliseconds took{0};
};

// The row of `name` in the JSON output: its status, reason and details text.
struct JsonRow {
  std::string status, reason, details;
};
std::map<std::string, JsonRow> Rows(const std::string& json) {
  std::map<std::string, JsonRow> rows;
  static const std::regex row(
      R"re(\{"name":"([a-z0-9.]+)","status":"(ok|skipped|warning|failed)","reason":"((?:[^"\\]|\\.)*)","durationMs":\d+,"details":\{([^}]*)\}\})re");
  for (auto it = std::sregex_iterator(json.begin(), json.end(), row); it != std::sregex_iterator();
       ++it) {
    rows[(*it)[1]] = {(*it)[2], (*it)[3], (*it)[4]};
  }
  return rows;
}

const std::vector<std::string> kAllRows = {"settings",
                                           "masterdata",
                                           "gnss1",
                                           "gnss2",
                                           "it.gnssdata",
                                           "it.speedoverground",
                                           "it.statedetermination",
                                           "amqp",
                                           "tcms",
                                           "spool",
                                           "health"};

class PositionCheckEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!process::SandboxesAvailable()) return;
    auto created = process::Sandbox::Create();
    ASSERT_TRUE(created) << created.error().Text();
    box_ = std::move(*created).release();
    rabbit_ = new amqpbroker::RabbitMQ();

    std::string failure;
    auto inside = box_->InNetwork([&] {
      for (std::uint16_t port : {8006, 8007}) {
        auto ccu = fakeccu::FakeCcu::Start(port);
        if (!ccu) {
          failure = ccu.error().Text();
          return;
        }
        ccus_.push_back(std::move(*ccu).release());
      }
      it_ = new httpserver::Server();
      // The broker's command-line tools reach it only from inside its network.
      if (auto r = rabbit_->Start(); !r) {
        failure = r.error().Text();
      } else if (auto u = rabbit_->AddUser(kAmqpUser, kAmqpSecret); !u) {
        failure = u.error().Text();
      }
    });
    ASSERT_TRUE(inside) << inside.error().Text();
    ASSERT_EQ(failure, "");

    // MIB files, the agent's values and its configuration.
    for (const auto& f : fs::directory_iterator(snmpagent::MibDirectory())) {
      fs::copy_file(f.path(), box_->Mibs() / f.path().filename(),
                    fs::copy_options::overwrite_existing);
    }
    fs::create_directories(box_->Scratch() / "values");
    std::ofstream(box_->Scratch() / "values" / snmpagent::kValid) << "1";
    std::ofstream(box_->Scratch() / "values" / snmpagent::kSpeed) << "42.5";
    std::ofstream(box_->Scratch() / "snmpd.conf")
        << "agentAddress udp:127.0.0.1:161\nrocommunity " << kCommunity
        << " 127.0.0.1\npass .1.3.6.1.4.1.99999.1 /bin/sh " << snmpagent::FixturesDirectory()
        << "/pass.sh " << (box_->Scratch() / "values").string() << "\n";
    StartAgent();

    WriteMasterdata(-1);
    settings_ = {
        {"VESK_RSU_NR", "4711"},
        {"VESK_RSU_TYPE", "flirt_a"},
        {"CCU_HOST", "127.0.0.1"},
        {"IM_HOST", "127.0.0.1"},
        {"IT_GNSSDATA_URL", it_->Url("/v1/gnssdata")},
        {"IT_SPEEDOVERGROUND_URL", it_->Url("/v1/rollingstockspeedoverground")},
        {"IT_STATEDETERMINATION_URL", std::string("http://tech:") + kItPassword + "@127.0.0.1:" +
                                          std::to_string(it_->Port()) + "/v1/statedetermination"},
        {"AMQP_URL", rabbit_->Url()},
        {"AMQP_CREDENTIAL", kAmqpUser},
        {"AMQP_SECRET", kAmqpSecret},
        {"IM_COMMUNITY", kCommunity},
    };
  }

  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
    for (auto* c : ccus_) delete c;
    ccus_.clear();
    delete it_;
    it_ = nullptr;
    delete rabbit_;
    rabbit_ = nullptr;
    delete box_;
    box_ = nullptr;
  }

  void SetUp() override {
    if (!box_) GTEST_SKIP() << "needs root, unshare and ip";
    for (auto* c : ccus_) c->SetDefault(Fixes());
  }

  // The unit's two antennas, GNSS2 the preferred one, in a file in force from `days` from today.
  static void WriteMasterdata(int days) {
    for (const auto& f : fs::directory_iterator(box_->Masterdata())) fs::remove(f.path());
    masterdatafiles::WriteRsiFile(box_->Masterdata(),
                                  {masterdatafiles::Antenna("4711", "1", "1.5"),
                                   masterdatafiles::Antenna("4711", "2", "0.5")},
                                  days);
  }

  static void StartAgent() {
    auto started = process::StartSnmpd(*box_);
    ASSERT_TRUE(started) << started.error().Text();
    agent_ = std::move(*started).release();
    // Ready once it answers a GET.
    bool answered = false;
    auto probe = box_->InNetwork([&] {
      easysnmp::SnmpClient c{.target = "127.0.0.1", .community = kCommunity};
      for (int i = 0; i < 50 && !answered; ++i) {
        if (auto s = easysnmp::Session::Connect(c)) {
          answered = static_cast<bool>(s->Get({".1.3.6.1.4.1.99999.1.1.0"}));
        }
        if (!answered) std::this_thread::sleep_for(100ms);
      }
    });
    ASSERT_TRUE(probe);
    ASSERT_TRUE(answered) << agent_->Stdout();
  }

  // Whether something accepts connections on 127.0.0.1:`port` in the sandbox, within 10 s.
  static bool WaitListening(std::uint16_t port) {
    bool up = false;
    (void)box_->InNetwork([&] {
      for (int i = 0; i < 100 && !up; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (!up) std::this_thread::sleep_for(100ms);
      }
    });
    return up;
  }

  static void StopAgent() {
    delete agent_;
    agent_ = nullptr;
  }

  // Runs position-check in the sandbox with the unit's environment file: the settings with
  // `overrides` applied (kUnset removes one), written in the quoting styles the file allows, and
  // then `extraLines`. `wrap` goes before the command (another namespace, for instance).
  Result Check(const Env& overrides = {}, std::vector<std::string> args = {"--json"},
               std::vector<std::string> wrap = {}, const std::string& extraLines = "") {
    WriteEnvFile(overrides, extraLines);
    std::vector<std::string> argv = wrap;
    argv.push_back(Executable());
    argv.push_back("--env-file");
    argv.push_back(EnvFilePath());
    for (auto& a : args) argv.push_back(a);
    process::Command cmd{argv.front(), {argv.begin() + 1, argv.end()}, {}};
    const auto start = std::chrono::steady_clock::now();
    auto child = box_->Start(cmd);
    EXPECT_TRUE(child) << child.error().Text();
    if (!child) return {};
    return Finish(std::move(*child), start);
  }

  static std::string EnvFilePath() { return (box_->Scratch() / "position.env").string(); }

  static void WriteEnvFile(const Env& overrides, const std::string& extraLines) {
    Env settings = settings_;
    for (const auto& [k, v] : overrides) {
      if (v == kUnset) {
        settings.erase(k);
      } else {
        settings[k] = v;
      }
    }
    {
      std::ofstream file(EnvFilePath(), std::ios::trunc);
      file << "# the unit's settings\n\n";
      int i = 0;
      for (const auto& [k, v] : settings) {
        switch (i++ % 3) {
          case 0:
            file << k << "=" << v << "\n";
            break;
          case 1:
            file << "  " << k << " = '" << v << "'\n";
            break;
          default:
            file << k << "=\"" << v << "\"\n";
        }
      }
      file << extraLines;
    }
  }

  // The outcome of a position-check run started at `start`.
  static Result Finish(std::unique_ptr<process::Child> child,
                       std::chrono::steady_clock::time_point start) {
    auto status = child->Wait(30s);
    child->WaitForOutputEnd();
    Result r;
    r.took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    r.code = status && status->signal == 0 ? status->code : -1;
    r.out = child->Stdout();
    r.err = child->Stderr();
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    return r;
  }

  static inline process::Sandbox* box_ = nullptr;
  static inline amqpbroker::RabbitMQ* rabbit_ = nullptr;
  static inline std::vector<fakeccu::FakeCcu*> ccus_;
  static inline httpserver::Server* it_ = nullptr;
  static inline process::Child* agent_ = nullptr;
  static inline Env settings_;
};

TEST_F(PositionCheckEndToEnd, EveryPeerUpGivesAllRowsOkFieldByField) {
  const Result r = Check();
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const auto rows = Rows(r.out);
  ASSERT_EQ(rows.size(), kAllRows.size()) << r.out;
  for (const auto& name : kAllRows) {
    ASSERT_TRUE(rows.contains(name)) << name << "\n" << r.out;
    EXPECT_EQ(rows.at(name).status, "ok") << name << ": " << rows.at(name).reason;
  }
  EXPECT_TRUE(std::regex_search(
      r.out, std::regex(R"(^\{"version":1,"result":"ok","durationMs":\d+,"checks":\[)")))
      << r.out;
  // The order is stable: fleet tooling may rely on it.
  std::size_t last = 0;
  for (const auto& name : kAllRows) {
    const std::size_t at = r.out.find("\"name\":\"" + name + "\"");
    EXPECT_GT(at, last) << name;
    last = at;
  }

  const std::string period = R"("deliveryPeriod":"1 s","deliveryPeriodFrom":"type")";
  EXPECT_EQ(rows.at("settings").details, R"("unit":"4711","type":"FLIRT_A",)" + period +
                                             R"(,"environmentFile":")" + EnvFilePath() + "\"");
  EXPECT_EQ(
      rows.at("settings").reason,
      "unit 4711, type FLIRT_A, GNSS delivery every 1 s (by unit type); from " + EnvFilePath());
  EXPECT_EQ(rows.at("masterdata").details,
            R"("file":")" + masterdatafiles::RsiName(-1) +
                R"(","antennas":"GNSS1 on port 8006, GNSS2 on port 8007","preferred":"GNSS2")");
  for (const char* antenna : {"gnss1", "gnss2"}) {
    const std::string port = std::string(antenna) == "gnss1" ? "8006" : "8007";
    EXPECT_TRUE(std::regex_match(
        rows.at(antenna).details,
        std::regex(R"("address":"127\.0\.0\.1:)" + port +
                   R"(","sentences":"\d+","decoded":"\d+","fixQuality":"1","satellites":"8",)"
                   R"("fixTime":"\d\d:\d\d:\d\dZ","ageSeconds":"-?\d+")")))
        << rows.at(antenna).details;
  }
  const std::string base = "127.0.0.1:" + std::to_string(it_->Port());
  EXPECT_EQ(rows.at("it.gnssdata").details,
            R"("url":"http://)" + base + R"(/v1/gnssdata","route":"direct","connection":"TCP")");
  EXPECT_EQ(rows.at("it.statedetermination").details,
            R"("url":"http://tech:xxxxx@)" + base +
                R"(/v1/statedetermination","route":"direct","connection":"TCP")");
  EXPECT_EQ(rows.at("amqp").details, R"("url":")" + rabbit_->Url() +
                                         R"(","mechanism":"SASL PLAIN as unit4711",)"
                                         R"("address":"pubsub.position")");
  EXPECT_EQ(rows.at("tcms").details, R"("agent":"127.0.0.1:161","valid":"1","speed":"42.5")");
  EXPECT_EQ(rows.at("spool").details, R"("folder":"/var/lib/check_mk_agent/spool")");
  EXPECT_EQ(rows.at("health").details, R"("port":"80")");

  // Nothing is sent without --send, and the spool folder is left as it was.
  EXPECT_EQ(it_->RequestCount(), 0u);
  EXPECT_TRUE(fs::is_empty(box_->Spool()));
  EXPECT_LT(r.took, 10s);
}

TEST_F(PositionCheckEndToEnd, TheTableShowsOneRowPerCheck) {
  const Result r = Check({}, {});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  for (const auto& name : kAllRows) {
    // Names hold dots, which are no pattern characters here.
    std::string pattern(1, '\n');
    for (char c : name) pattern += c == '.' ? std::string("[.]") : std::string(1, c);
    pattern += R"( +ok +\d+ ms  \S)";
    EXPECT_TRUE(std::regex_search(r.out, std::regex(pattern))) << name << "\n" << r.out;
  }
  // Not a terminal: no colour codes.
  EXPECT_EQ(r.out.find('\033'), std::string::npos);
  EXPECT_TRUE(
      std::regex_search(r.out, std::regex(R"(\n11 checks, 0 failed, 0 warnings, \d+ ms\n$)")))
      << r.out;
}

TEST_F(PositionCheckEndToEnd, SendPutsThePositionAndSpeedAndReportsTheStatus) {
  it_->ClearRequests();
  const Result r = Check({}, {"--json", "--send"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const auto rows = Rows(r.out);
  EXPECT_NE(rows.at("it.gnssdata").reason.find("PUT answered 200 OK"), std::string::npos)
      << rows.at("it.gnssdata").reason;
  EXPECT_NE(rows.at("it.speedoverground").reason.find("PUT answered 200 OK"), std::string::npos)
      << rows.at("it.speedoverground").reason;
  EXPECT_NE(rows.at("amqp").reason.find("one position published"), std::string::npos)
      << rows.at("amqp").reason;
  std::map<std::string, std::string> bodies;
  for (const auto& q : it_->Requests()) {
    EXPECT_EQ(q.method, "PUT");
    bodies[q.target] = q.body;
  }
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_NE(
      bodies["/v1/gnssdata"].find(R"("latitude":48.11729999999999,"longitude":11.516666666666667)"),
      std::string::npos)
      << bodies["/v1/gnssdata"];
  EXPECT_NE(
      bodies["/v1/rollingstockspeedoverground"].find(R"("rollingStockSpeedOverGround":"42.5")"),
      std::string::npos)
      << bodies["/v1/rollingstockspeedoverground"];
}

// One fault at a time: exactly its row leaves ok, with a reason that names the fault.
struct Fault {
  const char* what;
  std::function<void()> make;
  std::function<void()> undo;
  Env env;
  std::string row;
  std::string status;
  std::string reason;  // a regular expression the reason must contain
  std::vector<std::string> wrap = {};
  std::string extraLines = {};  // after the settings in the environment file
};

TEST_F(PositionCheckEndToEnd, EachFaultFailsExactlyItsOwnRow) {
  const std::string closedUrl = "http://127.0.0.1:1/v1/rollingstockspeedoverground";
  // A name for the IT back end that is not loopback, so that a proxy applies: it.example is
  // 127.0.0.1 in the check's own /etc/hosts.
  const std::string hosts = (box_->Scratch() / "hosts").string();
  std::ofstream(hosts, std::ios::trunc) << "127.0.0.1 localhost it.example\n";
  const std::vector<std::string> itExampleResolves = {
      "unshare",
      "-m",
      "--propagation",
      "private",
      "sh",
      "-c",
      "mount --bind " + hosts + " /etc/hosts && exec \"$0\" \"$@\""};
  const std::string itExampleUrl =
      "http://it.example:" + std::to_string(it_->Port()) + "/v1/rollingstockspeedoverground";
  std::unique_ptr<process::Child> squatter;
  const std::vector<Fault> faults = {
      {"CCU refusing",
       [] { ccus_[1]->Refuse(); },
       [] { ASSERT_TRUE(box_->InNetwork([] { ASSERT_TRUE(ccus_[1]->Listen()); })); },
       {},
       "gnss2",
       "failed",
       "cannot connect to the CCU at 127\\.0\\.0\\.1:8007 .*check CCU_HOST"},
      {"CCU sending garbage",
       [] { ccus_[1]->SetDefault(Garbage()); },
       [] {},
       {},
       "gnss2",
       "failed",
       "none decodes"},
      {"antenna without fix",
       [] { ccus_[0]->SetDefault(Fixes("0", "00")); },
       [] {},
       {},
       "gnss1",
       "warning",
       "no valid fix yet \\(fix quality 0, 0 satellites\\)"},
      {"no masterdata in force",
       [] { WriteMasterdata(2); },
       [] { WriteMasterdata(-1); },
       {},
       "masterdata",
       "failed",
       "no rolling-stock item file in force in /opt/share/masterdata"},
      {"IT refusing",
       [] {},
       [] {},
       {{"IT_SPEEDOVERGROUND_URL", closedUrl}},
       "it.speedoverground",
       "failed",
       "cannot reach http://127\\.0\\.0\\.1:1/.*refused"},
      {"TLS name mismatch",
       [] {},
       [] {},
       {{"IT_GNSSDATA_URL", "https://127.0.0.1:45671/v1/gnssdata"},
        {"SSL_CERT_FILE", rabbit_->CertFile()}},
       "it.gnssdata",
       "failed",
       "TLS handshake with 127\\.0\\.0\\.1:45671"},
      {"broker refusing the login",
       [] {},
       [] {},
       {{"AMQP_SECRET", "wrong-secret"}},
       "amqp",
       "failed",
       "^cannot open amqp://127\\.0\\.0\\.1:45672 with SASL PLAIN as unit4711: the broker "
       "refused the login \\(unauthorized: .*\\): check AMQP_CREDENTIAL and AMQP_SECRET$"},
      {"broker down",
       [] {},
       [] {},
       {{"AMQP_URL", "amqp://127.0.0.1:1"}},
       "amqp",
       "failed",
       "^cannot open amqp://127\\.0\\.0\\.1:1 with SASL PLAIN as unit4711: no connection "
       "\\(.*refused.*\\): check AMQP_URL and that the broker runs$"},
      {"broker login in the URL alone, as the service logs in",
       [] {},
       [] {},
       {{"AMQP_URL", std::string("amqp://") + kAmqpUser + ":" + kAmqpSecret + "@127.0.0.1:45672"},
        {"AMQP_CREDENTIAL", kUnset},
        {"AMQP_SECRET", kUnset}},
       "amqp",
       "ok",
       "^connected to amqp://unit4711:xxxxx@127\\.0\\.0\\.1:45672 with SASL PLAIN as unit4711, "
       "sender attached to pubsub\\.position$"},
      {"broker login refused for the URL's user",
       [] {},
       [] {},
       {{"AMQP_URL", std::string("amqp://") + kAmqpUser + ":wrong-secret@127.0.0.1:45672"},
        {"AMQP_CREDENTIAL", kUnset},
        {"AMQP_SECRET", kUnset}},
       "amqp",
       "failed",
       "with SASL PLAIN as unit4711: the broker refused the login \\(unauthorized: .*\\): check "
       "the user and password in AMQP_URL$"},
      {"the first of two brokers down: a warning, positions go to the second",
       [] {},
       [] {},
       {{"AMQP_URL", "amqp://127.0.0.1:1 , amqp://127.0.0.1:45672"}},
       "amqp",
       "warning",
       "^1 of 2 brokers answered: cannot open amqp://127\\.0\\.0\\.1:1 with SASL PLAIN as "
       "unit4711: no connection \\(.*refused.*\\): check AMQP_URL and that the broker runs; "
       "connected to amqp://127\\.0\\.0\\.1:45672 with SASL PLAIN as unit4711, sender attached "
       "to pubsub\\.position; positions go to amqp://127\\.0\\.0\\.1:45672$"},
      {"both brokers down",
       [] {},
       [] {},
       {{"AMQP_URL", "amqp://127.0.0.1:1,amqp://127.0.0.1:2"}},
       "amqp",
       "failed",
       "^0 of 2 brokers answered: cannot open amqp://127\\.0\\.0\\.1:1 .*refused.*; cannot "
       "open amqp://127\\.0\\.0\\.1:2 .*refused.*: check AMQP_URL and that the broker runs$"},
      {"a broker list with an empty element, not dialled",
       [] {},
       [] {},
       {{"AMQP_URL", "amqp://127.0.0.1:45672,"}},
       "amqp",
       "failed",
       "^AMQP_URL is not one URL nor a list of URLs \\(URL 2 of 2 is empty\\): the service "
       "dials it as one URL, which fails$"},
      {"no broker set",
       [] {},
       [] {},
       {{"AMQP_URL", kUnset}},
       "amqp",
       "skipped",
       "^AMQP_URL is not set: no positions are published$"},
      {"not a FLIRT",
       [] {},
       [] {},
       {{"VESK_RSU_TYPE", "sng_pev"}},
       "tcms",
       "skipped",
       "^type SNG_PEV is not a FLIRT: no speed is read$"},
      {"TCMS client disabled",
       [] {},
       [] {},
       {{"DISABLE_FLIRTTCMSCLIENT", "yes"}},
       "tcms",
       "skipped",
       "^DISABLE_FLIRTTCMSCLIENT is set: no speed is read$"},
      {"a proxy the client does not use",
       [] {},
       [] {},
       {{"IT_SPEEDOVERGROUND_URL", itExampleUrl}, {"HTTP_PROXY", "socks5://127.0.0.1:1080"}},
       "it.speedoverground",
       "warning",
       // The reason is the client's: socks5 is no scheme its URLs may have.
       "^TCP to it\\.example:\\d+ direct \\(proxy socks5://127\\.0\\.0\\.1:1080 not used: "
       "unsupported protocol scheme \\\\\"socks5\\\\\"\\): fix HTTP_PROXY$",
       itExampleResolves},
      {"a line without = and a quote never closed in the environment file",
       [] {},
       [] {},
       {},
       "settings",
       "warning",
       "\\(by unit type\\); from (\\S+)/position\\.env; \\1/position\\.env:\\d+: ignored, not a "
       "KEY=VALUE assignment; \\1/position\\.env:\\d+: the quote is never closed: ZZ_NOTE takes "
       "the rest of the file$",
       {},
       "VESK_RSU_NR 4711\nZZ_NOTE=\"the unit's note\nZZ_LATER=1\n"},
      {"agent silent",
       [] { StopAgent(); },
       [] { StartAgent(); },
       {},
       "tcms",
       "failed",
       "no answer from the SNMP agent at 127\\.0\\.0\\.1:161"},
      {"spool missing",
       [] {},
       [] {},
       {},
       "spool",
       "failed",
       "the spool folder /var/lib/check_mk_agent/spool does not exist",
       {"unshare", "-m", "--propagation", "private", "sh", "-c",
        "mount -t tmpfs tmpfs /var/lib/check_mk_agent && exec \"$0\" \"$@\""}},
      {"port 80 taken by another program",
       [&] {
         auto s = box_->Start({"python3", {"-m", "http.server", "80", "--bind", "127.0.0.1"}, {}});
         ASSERT_TRUE(s);
         squatter = std::move(*s);
         ASSERT_TRUE(WaitListening(80));
       },
       [&] { squatter.reset(); },
       {},
       "health",
       "failed",
       "port 80 is taken by another program that answers /livez with 404"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    f.make();
    const Result r = Check(f.env, {"--json"}, f.wrap, f.extraLines);
    f.undo();
    for (auto* c : ccus_) c->SetDefault(Fixes());

    const auto rows = Rows(r.out);
    ASSERT_EQ(rows.size(), kAllRows.size()) << r.out << r.err;
    for (const auto& [name, row] : rows) {
      if (name == f.row) {
        EXPECT_EQ(row.status, f.status) << row.reason;
        EXPECT_TRUE(std::regex_search(row.reason, std::regex(f.reason))) << row.reason;
      } else {
        EXPECT_EQ(row.status, "ok") << name << ": " << row.reason;
      }
    }
    EXPECT_EQ(r.code, f.status == "failed" ? 1 : 0) << r.out;
    EXPECT_LT(r.took, 12s);
  }
}

// A check that did not run says so and why, and counts as ok for the result: never an ok row for
// something that was not looked at.
TEST_F(PositionCheckEndToEnd, ACheckThatDidNotRunIsSkippedWithTheReason) {
  const Result disabled = Check({{"DISABLE_CCUCLIENT", "true"}}, {});
  EXPECT_EQ(disabled.code, 0) << disabled.out;
  EXPECT_TRUE(std::regex_search(
      disabled.out,
      std::regex(R"(\ngnss +skipped +\d+ ms  DISABLE_CCUCLIENT is set: no antenna is read\n)")))
      << disabled.out;
  EXPECT_TRUE(std::regex_search(
      disabled.out, std::regex(R"(\n10 checks, 0 failed, 0 warnings, 1 skipped, \d+ ms\n$)")))
      << disabled.out;

  // The unit type blank: the settings row fails, and the TCMS check, which depends on the type,
  // does not run.
  const Result blank = Check({{"VESK_RSU_TYPE", " "}});
  EXPECT_EQ(blank.code, 1) << blank.out;
  EXPECT_TRUE(std::regex_search(blank.out, std::regex(R"(^\{"version":1,"result":"failed",)")));
  const auto rows = Rows(blank.out);
  ASSERT_TRUE(rows.contains("tcms")) << blank.out;
  EXPECT_EQ(rows.at("settings").status, "failed");
  EXPECT_EQ(rows.at("tcms").status, "skipped");
  EXPECT_EQ(rows.at("tcms").reason,
            "the unit type is not known (see settings): only FLIRT units read the speed");
  for (const auto& [name, row] : rows) {
    EXPECT_EQ(row.reason.find("  "), std::string::npos) << name << ": " << row.reason;
  }
}

// Run as another user than root, an environment file only root may read is named with the reason,
// whether it is the default /etc/default/position or given with --env-file: passed over, it would
// leave the unit judged by the process environment alone. Root reads the same file.
TEST_F(PositionCheckEndToEnd, AnEnvironmentFileThisUserCannotReadIsNamedWithTheReason) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the check as nobody";
  // /etc/default is a tmpfs of the check's own, holding the unit's correct file, readable by root
  // alone; "$1" is the file to copy there, the rest the command.
  WriteEnvFile({}, "");
  const std::string setUp =
      "mount -t tmpfs -o mode=0755 tmpfs /etc/default && cp \"$1\" /etc/default/position && "
      "chmod 0600 /etc/default/position && shift && exec \"$@\"";
  const std::vector<std::string> asNobody = {"setpriv", "--reuid=nobody", "--regid=nogroup",
                                             "--clear-groups", "--"};
  struct Case {
    const char* what;
    bool nobody;
    std::vector<std::string> args;
  };
  for (const Case& c :
       std::vector<Case>{{"the default file", true, {"--json"}},
                         {"a file given", true, {"--env-file", "/etc/default/position", "--json"}},
                         {"the default file, as root", false, {"--json"}}}) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"-m", "--propagation", "private", "sh",
                                     "-c", setUp,           "sh",      EnvFilePath()};
    if (c.nobody) args.insert(args.end(), asNobody.begin(), asNobody.end());
    args.push_back(Executable());
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto start = std::chrono::steady_clock::now();
    auto child = box_->Start({"unshare", args, {}});
    ASSERT_TRUE(child) << child.error().Text();
    const Result r = Finish(std::move(*child), start);
    if (c.nobody) {
      EXPECT_EQ(r.code, 2) << r.out << r.err;
      EXPECT_EQ(r.err,
                "position-check: cannot read /etc/default/position: permission denied: run as "
                "root\n");
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_EQ(r.code, 0) << r.out << r.err;
      const auto rows = Rows(r.out);
      ASSERT_TRUE(rows.contains("settings")) << r.out << r.err;
      EXPECT_EQ(rows.at("settings").reason,
                "unit 4711, type FLIRT_A, GNSS delivery every 1 s (by unit type); from "
                "/etc/default/position");
    }
  }
}

TEST_F(PositionCheckEndToEnd, AWarningFailsOnlyWithStrict) {
  ccus_[0]->SetDefault(Fixes("0", "00"));
  EXPECT_EQ(Check({}, {"--json"}).code, 0);
  ccus_[0]->SetDefault(Fixes("0", "00"));
  EXPECT_EQ(Check({}, {"--json", "--strict"}).code, 1);
}

TEST_F(PositionCheckEndToEnd, ATrustedCertificateForTheRightNamePasses) {
  // The broker's TLS port presents a certificate for "localhost": trusted and matching, the TLS
  // row is ok, which shows that the mismatch case fails for the name alone.
  const Result r = Check({{"IT_GNSSDATA_URL", "https://localhost:45671/v1/gnssdata"},
                          {"SSL_CERT_FILE", rabbit_->CertFile()}});
  const auto rows = Rows(r.out);
  ASSERT_TRUE(rows.contains("it.gnssdata")) << r.out;
  EXPECT_EQ(rows.at("it.gnssdata").status, "ok") << rows.at("it.gnssdata").reason;
  EXPECT_NE(rows.at("it.gnssdata").reason.find("TLS verified"), std::string::npos);
}

TEST_F(PositionCheckEndToEnd, NoSecretReachesEitherOutputEvenWhenLoginsFail) {
  const Env failing = {
      {"AMQP_URL", std::string("amqp://") + kAmqpUser + ":" + kAmqpSecret + "@127.0.0.1:45672"},
      {"HTTPS_PROXY", std::string("http://proxyuser:") + kItPassword + "@127.0.0.1:1"}};
  for (const auto& args : std::vector<std::vector<std::string>>{{"--json"}, {}}) {
    for (const Env& env : {Env{}, failing}) {
      const Result r = Check(env, args);
      ASSERT_FALSE(r.out.empty()) << r.err;
      for (const char* secret : {kAmqpSecret, kCommunity, kItPassword}) {
        EXPECT_EQ(r.out.find(secret), std::string::npos) << secret << "\n" << r.out;
        EXPECT_EQ(r.err.find(secret), std::string::npos) << secret << "\n" << r.err;
      }
    }
  }
}

TEST_F(PositionCheckEndToEnd, EveryPeerSilentStillEndsWithinTenSeconds) {
  // Peers that accept and never answer: the CCUs hold, the IT URLs and the broker point at a
  // listener that never speaks, the agent is gone.
  int silent = -1;
  std::uint16_t port = 0;
  ASSERT_TRUE(box_->InNetwork([&] {
    silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(silent, 64);
    socklen_t len = sizeof a;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }));
  for (auto* c : ccus_) c->SetDefault({fakeccu::Hold()});
  StopAgent();
  const std::string p = std::to_string(port);
  const Result r = Check({{"IT_GNSSDATA_URL", "http://127.0.0.1:" + p + "/a"},
                          {"IT_SPEEDOVERGROUND_URL", "https://127.0.0.1:" + p + "/b"},
                          {"IT_STATEDETERMINATION_URL", "http://127.0.0.1:" + p + "/c"},
                          {"AMQP_URL", "amqp://127.0.0.1:" + p}});
  StartAgent();
  ::close(silent);
  EXPECT_EQ(r.code, 1);
  EXPECT_LT(r.took, 11s) << r.out;
  const auto rows = Rows(r.out);
  ASSERT_EQ(rows.size(), kAllRows.size()) << r.out;
  for (const char* name : {"gnss1", "gnss2", "amqp", "tcms"}) {
    EXPECT_EQ(rows.at(name).status, "failed") << name;
  }
  std::printf("every peer silent: position-check took %lld ms\n",
              static_cast<long long>(r.took.count()));
}

TEST_F(PositionCheckEndToEnd, TheRunningServiceOnPort80IsOk) {
  auto started = box_->Start(process::PositionCommand({{"VESK_RSU_NR", "4711"},
                                                       {"VESK_RSU_TYPE", "FLIRT_A"},
                                                       {"LOG_JSON", "true"},
                                                       {"CCU_HOST", "127.0.0.1"},
                                                       {"DISABLE_FLIRTTCMSCLIENT", "true"},
                                                       {"IT_HOST", "127.0.0.1"}}));
  ASSERT_TRUE(started) << started.error().Text();
  std::unique_ptr<process::Child> service = std::move(*started);
  ASSERT_TRUE(WaitListening(80)) << service->Stderr();
  const Result r = Check();
  service.reset();
  const auto rows = Rows(r.out);
  ASSERT_TRUE(rows.contains("health")) << r.out;
  EXPECT_EQ(rows.at("health").status, "ok");
  EXPECT_EQ(rows.at("health").reason, "the service answers /livez on port 80");
}

TEST_F(PositionCheckEndToEnd, BadUsageEndsWithStatusTwo) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--bogus"}, {"--env-file"}, {"--env-file", "/nonexistent/position.env"}}) {
    process::Command cmd{Executable(), args, {}};
    auto child = box_->Start(cmd);
    ASSERT_TRUE(child);
    auto status = (*child)->Wait(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->Exited(2)) << args[0] << " " << status->Describe();
  }
}

}  // namespace

}  // namespace position
