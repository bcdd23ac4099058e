// The real `position` executable with real peers in a private namespace: each stream's local check
// goes from OK to its alarm and back to OK as its peer goes away and comes back, as the Checkmk
// spool file 60position_local.txt and /metricz's Prometheus text both show it. The peers: fake
// control units on 8006 and 8007, a local HTTP server as the IT back end, the AMQP stand-in broker
// and snmpd on 161 with the test STADLER-IM-MIB.
//
// The deliveries are taken away first, while the sources still feed them (an IT endpoint or the
// publisher only learns of its peer by sending to it), then the sources; everything comes back at
// once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shared/easysnmp/session.h"
#include "shared/easysnmp/snmp_client.h"
#include "source/ccutcpclient/tests/nmea_text.h"
#include "testsupport/amqpbroker/stand_in_broker.h"
#include "testsupport/fakeccu/fake_ccu.h"
#include "testsupport/httpserver/httpserver.h"
#include "testsupport/masterdatafiles/masterdata_files.h"
#include "testsupport/process/http_probe.h"
#include "testsupport/process/position.h"
#include "testsupport/process/sandbox.h"
#include "testsupport/process/sandboxed_test.h"
#include "testsupport/snmpagent/snmp_agent.h"
#include "testsupport/tempdir/temp_dir.h"

namespace position {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using States = std::map<std::string, int>;

constexpr const char* kStarted = "Zerdin Position service started.";
constexpr const char* kCommunity = "tcmsC0mmunity";

const char* const kGnss1 = "Position GNSS1";
const char* const kGnss2 = "Position GNSS2";
const char* const kItGnss = "Position IT gnssdata";
const char* const kItSpeed = "Position IT speedoverground";
const char* const kItState = "Position IT statedetermination";
const char* const kAmqp = "Position AMQP";
const char* const kTcms = "Position TCMS";

// Two fixes a second, for as long as the connection lasts.
fakeccu::Script Fixes() {
  using namespace ccutcpclient::testing;
  return {fakeccu::Send(kRMC + "\r\n" + kGSA + "\r\n" + kGGA + "\r\n"), fakeccu::Pause(500ms),
          fakeccu::Loop()};
}

// The states of a local-check text: service name to 0, 1 or 2.
States SpoolStates(const std::string& text) {
  static const std::regex line(R"re(^([012]) "([^"]+)" )re");
  States states;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (std::regex_search(l, m, line)) states[m[2]] = std::stoi(m[1]);
  }
  return states;
}

States PrometheusStates(const std::string& text) {
  static const std::regex line(R"re(^position_check_state\{service="([^"]+)"\} ([012])$)re");
  States states;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (std::regex_match(l, m, line)) states[m[1]] = std::stoi(m[2]);
  }
  return states;
}

class LocalChecksProcess : public process::SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;

    auto inside = box_->InNetwork([this] {
      StartCcus();
      it_ = std::make_unique<httpserver::Server>(
          [this](const httpserver::Request&) { return httpserver::Status(itStatus_.load()); });
      broker_ = std::make_unique<amqpbroker::StandInBroker>();
    });
    ASSERT_TRUE(inside) << inside.error().Text();
    ASSERT_EQ(ccus_.size(), 2u);

    for (const auto& f : fs::directory_iterator(snmpagent::MibDirectory())) {
      fs::copy_file(f.path(), box_->Mibs() / f.path().filename(),
                    fs::copy_options::overwrite_existing);
    }
    const fs::path values = box_->Scratch() / "values";
    fs::create_directories(values);
    std::ofstream(values / snmpagent::kValid) << "1";
    std::ofstream(values / snmpagent::kSpeed) << "42.5";
    std::ofstream(box_->Scratch() / "snmpd.conf")
        << "agentAddress udp:127.0.0.1:161\nrocommunity " << kCommunity
        << " 127.0.0.1\npass .1.3.6.1.4.1.99999.1 /bin/sh " << snmpagent::FixturesDirectory()
        << "/pass.sh " << values.string() << "\n";
    StartAgent();
    if (HasFatalFailure()) return;

    masterdatafiles::WriteRsiFile(
        box_->Masterdata(),
        {masterdatafiles::Antenna("4711", "1"), masterdatafiles::Antenna("4711", "2")}, -1);
  }

  void TearDown() override {
    EndService(service_);
    agent_.reset();
    ccus_.clear();
    it_.reset();
    broker_.reset();
  }

  // Inside the namespace.
  void StartCcus() {
    for (std::uint16_t port : {8006, 8007}) {
      auto ccu = fakeccu::FakeCcu::Start(port);
      if (!ccu) return;
      (*ccu)->SetDefault(Fixes());
      ccus_.push_back(std::move(*ccu));
    }
  }

  void StartAgent() {
    auto started = process::StartSnmpd(*box_);
    ASSERT_TRUE(started) << started.error().Text();
    agent_ = std::move(*started);
    bool answered = false;
    auto probe = box_->InNetwork([&] {
      easysnmp::SnmpClient c{.target = "127.0.0.1", .community = kCommunity};
      for (int i = 0; i < 50 && !answered; ++i) {
        if (auto s = easysnmp::Session::Connect(c)) {
          answered = static_cast<bool>(s->Get({snmpagent::kValidOid}));
        }
        if (!answered) std::this_thread::sleep_for(100ms);
      }
    });
    ASSERT_TRUE(probe);
    ASSERT_TRUE(answered) << agent_->Stdout();
  }

  process::Child& Start() {
    const process::Command command = process::PositionCommand({
        {"LOG_JSON", "true"},
        {"VESK_RSU_TYPE", "FLIRT_A"},
        {"VESK_RSU_NR", "4711"},
        {"CCU_HOST", "127.0.0.1"},
        {"IM_HOST", "127.0.0.1"},
        {"IM_COMMUNITY", kCommunity},
        {"IT_GNSSDATA_URL", it_->Url("/v1/gnssdata")},
        {"IT_SPEEDOVERGROUND_URL", it_->Url("/v1/rollingstockspeedoverground")},
        {"IT_STATEDETERMINATION_URL", it_->Url("/v1/statedetermination")},
        {"AMQP_URL", broker_->Url()},
    });
    auto started = box_->Start(command);
    if (!started) throw std::runtime_error(started.error().Text());
    service_ = std::move(*started);
    return *service_;
  }

  std::string SpoolText() const {
    return tempdir::ReadFile(box_->Spool() / "60position_local.txt").value_or("");
  }

  std::string PrometheusText() {
    auto answer = process::Request(*box_, 80, "GET", "/metricz?format=prometheus");
    if (!answer || answer->status != 200) return "";
    return answer->body;
  }

  // Waits until both outputs show `want`, each service in it with its state and no other.
  void ExpectStates(const States& want, std::chrono::seconds deadline, const char* phase) {
    SCOPED_TRACE(phase);
    const auto end = std::chrono::steady_clock::now() + deadline;
    std::string spool, prometheus;
    for (;;) {
      spool = SpoolText();
      prometheus = PrometheusText();
      if (SpoolStates(spool) == want && PrometheusStates(prometheus) == want) return;
      if (std::chrono::steady_clock::now() > end) break;
      std::this_thread::sleep_for(250ms);
    }
    ADD_FAILURE() << "spool file:\n"
                  << spool << "\nPrometheus text:\n"
                  << prometheus << "\nlog:\n"
                  << service_->Stderr();
  }

  std::vector<std::unique_ptr<fakeccu::FakeCcu>> ccus_;
  std::atomic<unsigned> itStatus_{200};
  std::unique_ptr<httpserver::Server> it_;
  std::unique_ptr<amqpbroker::StandInBroker> broker_;
  std::unique_ptr<process::Child> agent_;
  std::unique_ptr<process::Child> service_;
};

TEST_F(LocalChecksProcess, EachServiceGoesToItsAlarmAndBackWithItsPeer) {
  process::Child& c = Start();
  ASSERT_TRUE(c.WaitForMessage(kStarted)) << c.Stderr();
  const States allOk = {{kGnss1, 0},   {kGnss2, 0}, {kItGnss, 0}, {kItSpeed, 0},
                        {kItState, 0}, {kAmqp, 0},  {kTcms, 0}};
  ExpectStates(allOk, 30s, "every peer there");
  const std::string ok = SpoolText();
  EXPECT_NE(ok.find("0 \"Position GNSS1\" connected=1|fix_age="), std::string::npos) << ok;
  EXPECT_NE(ok.find("0 \"Position AMQP\" connected=1|"), std::string::npos) << ok;
  EXPECT_EQ(ok.rfind("<<<local>>>\n", 0), 0u) << ok;

  // The back end answers 503 and the broker drops the connection at the next message and refuses
  // new ones: the GNSS data breaker opens; the speed and state endpoints, which have no breaker,
  // count their failures past the count at which a breaker would open.
  itStatus_ = 503;
  broker_->SetOutcome(amqpbroker::Outcome::CloseConnection);
  broker_->SetRefuseConnections(true);
  ExpectStates({{kGnss1, 0},
                {kGnss2, 0},
                {kItGnss, 2},
                {kItSpeed, 2},
                {kItState, 2},
                {kAmqp, 2},
                {kTcms, 0}},
               60s, "deliveries failing");
  const std::string failing = PrometheusText();
  EXPECT_NE(failing.find("position_it_breaker_state{endpoint=\"gnssdata\"} 2\n"), std::string::npos)
      << failing;
  EXPECT_NE(failing.find("position_amqp_connected 0\n"), std::string::npos) << failing;

  // Then the sources: both antennas and the TCMS agent go.
  ccus_.clear();
  agent_.reset();
  ExpectStates({{kGnss1, 2},
                {kGnss2, 2},
                {kItGnss, 2},
                {kItSpeed, 2},
                {kItState, 2},
                {kAmqp, 2},
                {kTcms, 2}},
               60s, "sources gone");
  const std::string gone = PrometheusText();
  EXPECT_NE(gone.find("position_antenna_connected{antenna=\"1\"} 0\n"), std::string::npos) << gone;

  // Everything back at once. The antennas' and the back end's breakers wait out their open time
  // (up to a minute) before they try again.
  itStatus_ = 200;
  broker_->SetRefuseConnections(false);
  broker_->SetOutcome(amqpbroker::Outcome::Accept);
  ASSERT_TRUE(box_->InNetwork([this] { StartCcus(); }));
  ASSERT_EQ(ccus_.size(), 2u);
  StartAgent();
  ExpectStates(allOk, 150s, "every peer back");
}

}  // namespace
}  // namespace position
