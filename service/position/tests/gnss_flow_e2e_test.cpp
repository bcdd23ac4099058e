// The real `position` executable end to end, inside a private mount and network namespace: a fake
// control unit on 127.0.0.1:8006 and 8007 sends fixes, a real local HTTP server is the IT back end,
// the masterdata folder names both antennas, and the spool folder receives the chain monitoring
// file. The AMQP peer is the Proton stand-in broker of the test support, run inside the namespace:
// RabbitMQ takes seconds to start per test and its own tests cover it against the publisher.
#include <gtest/gtest.h>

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

#include "source/ccutcpclient/tests/nmea_text.h"
#include "testsupport/amqpbroker/stand_in_broker.h"
#include "testsupport/fakeccu/fake_ccu.h"
#include "testsupport/httpserver/httpserver.h"
#include "testsupport/masterdatafiles/masterdata_files.h"
#include "testsupport/process/position.h"
#include "testsupport/process/sandbox.h"
#include "testsupport/process/sandboxed_test.h"
#include "testsupport/tempdir/temp_dir.h"

namespace position {

namespace {

using namespace std::chrono_literals;
using Env = std::map<std::string, std::string>;
using ccutcpclient::testing::kGGA;
using ccutcpclient::testing::kGSA;
using ccutcpclient::testing::kRMC;

constexpr const char* kStarted = "Zerdin Position service started.";

using tempdir::ReadFile;

std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (l.find(part) != std::string::npos) out.push_back(l);
  }
  return out;
}

// One fix every 100 ms for a minute: a 10 Hz antenna.
fakeccu::Script TenHertz() {
  const std::string bundle = kRMC + "\r\n" + kGSA + "\r\n" + kGGA + "\r\n";
  fakeccu::Script script;
  for (int i = 0; i < 600; ++i) {
    script.push_back(fakeccu::Send(bundle));
    script.push_back(fakeccu::Pause(100ms));
  }
  return script;
}

class GnssFlowEndToEnd : public process::SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;

    // The peers listen inside the namespace, on the fixed ports of the control unit.
    auto inside = box_->InNetwork([this] {
      for (std::uint16_t port : {8006, 8007}) {
        auto ccu = fakeccu::FakeCcu::Start(port);
        if (!ccu) return;
        (*ccu)->SetDefault(TenHertz());
        ccus_.push_back(std::move(*ccu));
      }
      server_ = std::make_unique<httpserver::Server>();
      // Its container thread is started here, so it listens inside the namespace too.
      broker_ = std::make_unique<amqpbroker::StandInBroker>();
    });
    ASSERT_TRUE(inside) << inside.error().Text();
    ASSERT_EQ(ccus_.size(), 2u);
    ASSERT_TRUE(server_);
    ASSERT_TRUE(broker_);

    // The unit's two antennas, GNSS1 and GNSS2 (item numbers 1 and 2), in force since yesterday.
    masterdatafiles::WriteRsiFile(
        box_->Masterdata(),
        {masterdatafiles::Antenna("4711", "1"), masterdatafiles::Antenna("4711", "2")}, -1);
  }

  void TearDown() override {
    EndService(service_);
    ccus_.clear();
    server_.reset();
    broker_.reset();
  }

  Env Unit(const std::string& type) const {
    return {{"LOG_JSON", "true"},         {"ENV", "development"},
            {"VESK_RSU_TYPE", type},      {"VESK_RSU_NR", "4711"},
            {"CCU_HOST", "127.0.0.1"},    {"IT_GNSSDATA_URL", server_->Url("/v1/gnssdata")},
            {"AMQP_URL", broker_->Url()}, {"DISABLE_FLIRTTCMSCLIENT", "true"}};
  }

  process::Child& Start(const Env& env) {
    auto started = box_->Start(process::PositionCommand(env));
    if (!started) throw std::runtime_error(started.error().Text());
    service_ = std::move(*started);
    return *service_;
  }

  struct Counts {
    std::size_t it = 0, broker = 0;
    std::chrono::nanoseconds took{0};
  };
  // Deliveries on both routes over `window`, once the first one has reached the IT back end, and
  // how long that really took.
  Counts CountOver(std::chrono::milliseconds window) {
    EXPECT_TRUE(server_->WaitForRequests(1, 20s)) << service_->Stderr();
    const std::size_t it = server_->RequestCount();
    const std::size_t broker = broker_->Messages().size();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(window);
    return {server_->RequestCount() - it, broker_->Messages().size() - broker,
            std::chrono::steady_clock::now() - start};
  }

  std::vector<std::unique_ptr<fakeccu::FakeCcu>> ccus_;
  std::unique_ptr<httpserver::Server> server_;
  std::unique_ptr<amqpbroker::StandInBroker> broker_;
  std::unique_ptr<process::Child> service_;
};

TEST_F(GnssFlowEndToEnd, AFixReachesTheBackEndExactlyAndTheSpoolFileShowsIt) {
  process::Child& c = Start(Unit("FLIRT_A"));
  ASSERT_TRUE(c.WaitForMessage(kStarted)) << c.Stderr();
  ASSERT_TRUE(c.WaitForMessage("Throttling delivery of GNSSDATA to IT to once every 1 seconds."))
      << c.Stderr();
  // The antennas come from the masterdata file, not from the fallback for a unit without records.
  const auto found = c.WaitForRecord([](const process::LogRecord& r) {
    return r.Message().starts_with("Found GPS masterdata records for RSU 4711: ");
  });
  ASSERT_TRUE(found) << c.Stderr();
  EXPECT_NE(found->Message().find("Antenna:GNSS1 "), std::string::npos) << found->Message();
  EXPECT_NE(found->Message().find("Antenna:GNSS2 "), std::string::npos) << found->Message();
  ASSERT_TRUE(server_->WaitForRequests(1, 20s)) << c.Stderr();

  const httpserver::Request r = server_->Requests().front();
  EXPECT_EQ(r.method, "PUT");
  EXPECT_EQ(r.target, "/v1/gnssdata");
  const std::regex body(
      R"(\{"TSB-Header":\{"rollingStockNumber":"4711","timeOfGeneration":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z"\},)"
      R"("gnssValues":\{"dilutionOfPrecision":\{"HDOP":1\.3,"VDOP":2\.1,"PDOP":2\.5\},)"
      R"("heading":\{"heading":84\.4,"timeOfMeasurement":"2024-03-23T12:35:19\.000Z"\},)"
      R"("speedOverGround":\{"speedOverGround":41\.485,"timeOfMeasurement":"2024-03-23T12:35:19\.000Z"\},)"
      // 48° 7.038' as degrees plus minutes over 60, in binary floating point.
      R"("position":\{"time":"12:35:19Z","numberOfSatelliteFixes":8,"gpsMode":"3D",)"
      R"("latitude":48\.11729999999999,"longitude":11\.516666666666667,"elevation":545\.4\},)"
      R"("measurementMetaData":\{"source":"GNSS[12]"\}\}\})");
  EXPECT_TRUE(std::regex_match(r.body, body)) << r.body;

  // The position message reaches the broker on its topic, with a two-minute expiry.
  ASSERT_TRUE(broker_->WaitForMessages(1, 20s)) << c.Stderr();
  const auto message = broker_->Messages().front();
  EXPECT_TRUE(message.bodyIsString);
  EXPECT_NE(message.body.find("\"latitude\":48.11729999999999,\"longitude\":11.516666666666667,"),
            std::string::npos)
      << message.body;
  EXPECT_EQ(message.absoluteExpiryTimeMs - message.creationTimeMs, 120000);
  ASSERT_FALSE(broker_->Links().empty());
  EXPECT_EQ(broker_->Links().front().targetAddress, "pubsub.position");

  // Both antennas feed the one flow.
  EXPECT_TRUE(ccus_[0]->WaitAccepted(1, 10s));
  EXPECT_TRUE(ccus_[1]->WaitAccepted(1, 10s));

  // The four position metrics, after a flush (every 5 s).
  const auto file = box_->Spool() / "position.txt";
  std::vector<std::string> lines;
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < end) {
    lines = LinesWith(ReadFile(file).value_or(""), "FromRS_GNSS");
    if (lines.size() == 4) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(lines.size(), 4u) << ReadFile(file).value_or("(no file)");
  const std::string text = ReadFile(file).value_or("");
  for (const std::string want : {"position multi,gauge FromRS_GNSS,Latitude 48.1",
                                 "position multi,gauge FromRS_GNSS,Longitude 11.5",
                                 "position multi,gauge FromRS_GNSS,Heading 84.4"}) {
    EXPECT_EQ(LinesWith(text, want).size(), 1u) << want << "\n" << text;
  }
  EXPECT_EQ(LinesWith(text, "FromRS_GNSS,Current_DateTime").size(), 1u) << text;
}

struct PeriodCase {
  std::string type;
  std::string setting;  // empty: not set
  std::chrono::milliseconds period;
  std::string seconds;        // as the start message gives them
  bool wrongSetting = false;  // reported, and the unit type decides
};

TEST_F(GnssFlowEndToEnd, ThrottlesByUnitTypeAndSetting) {
  // Two antennas at 10 Hz each: 20 fixes a second whatever the period.
  const std::vector<PeriodCase> cases = {
      {"FLIRT_A", "", 1000ms, "1"},
      {"PEV_2", "", 3000ms, "3"},
      {"FLIRT_A", "250ms", 250ms, "0"},
      {"PEV_2", "abc", 3000ms, "3", true},
  };
  for (const auto& pc : cases) {
    SCOPED_TRACE(pc.type + " " + pc.setting);
    Env env = Unit(pc.type);
    if (!pc.setting.empty()) env["GNSS_THROTTLING_PERIOD"] = pc.setting;
    server_->ClearRequests();
    process::Child& c = Start(env);
    ASSERT_TRUE(c.WaitForMessage("Throttling delivery of GNSSDATA to IT to once every " +
                                 pc.seconds + " seconds."))
        << c.Stderr();
    const auto wrong = c.WaitForRecord(
        [](const process::LogRecord& r) {
          return r.Message().starts_with("Failed to parse GNSS_THROTTLING_PERIOD: ");
        },
        pc.wrongSetting ? 10s : 0s);
    EXPECT_EQ(wrong.has_value(), pc.wrongSetting) << c.Stderr();
    if (wrong) {
      EXPECT_EQ(wrong->Level(), "error");
      EXPECT_NE(wrong->Message().find("abc"), std::string::npos) << wrong->Message();
    }
    const Counts counts = CountOver(3500ms);
    const std::size_t n = counts.it;
    const std::size_t allowed = static_cast<std::size_t>(counts.took / pc.period) + 1;
    // Never more than one per period; and the releases do happen.
    EXPECT_LE(n, allowed) << n;
    EXPECT_GE(n, 1u);
    EXPECT_LE(counts.broker, allowed) << counts.broker;
    EXPECT_GE(counts.broker, 1u);
    service_->Kill();
    service_->WaitForOutputEnd();
    service_.reset();
  }
}

TEST_F(GnssFlowEndToEnd, TheItBreakerOpensAfterSixFailuresAndTheMetricsAreStillWritten) {
  server_->SetHandler([](const httpserver::Request&) { return httpserver::Status(503); });
  Env env = Unit("FLIRT_A");
  env["GNSS_THROTTLING_PERIOD"] = "100ms";
  process::Child& c = Start(env);
  const auto opened =
      c.WaitForMessage("gnss postToIT circuit breaker has been opened, backing off", 20s);
  ASSERT_TRUE(opened) << c.Stderr();
  EXPECT_EQ(opened->Level(), "debug");
  EXPECT_EQ(server_->RequestCount(), 6u);
  // The route rests (60 s) while the flush keeps writing the metrics.
  const auto file = box_->Spool() / "position.txt";
  std::filesystem::remove(file);
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!ReadFile(file) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(LinesWith(ReadFile(file).value_or(""), "FromRS_GNSS").size(), 4u);
  EXPECT_EQ(server_->RequestCount(), 6u);
}

}  // namespace

}  // namespace position
