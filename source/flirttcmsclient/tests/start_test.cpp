// The TCMS client as the service starts it, against Debian's snmpd serving the test
// STADLER-IM-MIB, a real local HTTP server as the IT back end and a real spool directory.
#include <gtest/gtest.h>

#include <regex>

#include "source/flirttcmsclient/flirttcmsclient.h"
#include "source/flirttcmsclient/tests/chain_monitoring_scope.h"
#include "testsupport/eventually/eventually.h"
#include "testsupport/httpserver/httpserver.h"
#include "testsupport/logcapture/log_capture.h"
#include "testsupport/snmpagent/snmp_agent.h"

namespace position::flirttcmsclient {
namespace {

using namespace std::chrono_literals;
using logcapture::Record;

const char* const kSpeedPath = "/v1/rollingstockspeedoverground";
const char* const kStatePath = "/v1/statedetermination";
const char* const kInvalid = "Speed value marked as invalid in im0vstValid. Ignoring measurement.";
const char* const kUnreadable = "Failed to parse speed value as float. Ignoring measurement.";

std::string Member(const std::string& body, const char* name) {
  std::smatch m;
  const std::regex re(std::string("\"") + name + R"re(":"([^"]*)")re");
  return std::regex_search(body, m, re) ? m[1].str() : "";
}

// The bodies received on `path`, in order.
std::vector<std::string> Bodies(const httpserver::Server& it, const std::string& path) {
  std::vector<std::string> out;
  for (const auto& r : it.Requests()) {
    if (r.target == path) out.push_back(r.body);
  }
  return out;
}

using eventually::Eventually;

std::size_t CountMessage(const logcapture::LogCapture& log, const std::string& message) {
  return log.WithMessage(message).size();
}

// Everything the client talks to, on this machine.
struct Peers {
  snmpagent::Agent agent;
  httpserver::Server it;
  ChainMonitoringScope chainMonitoring{true};

  // The agent with the read community the service uses unless told otherwise.
  easysnmp::SnmpClient Agent() const {
    return easysnmp::SnmpClient{.target = "127.0.0.1", .port = agent.Port(), .community = "public"};
  }
  Options Fast() const {
    return Options{.agent = Agent(),
                   .speedDestination = {it.Url(kSpeedPath), {}},
                   .stateDestination = {it.Url(kStatePath), {}},
                   .mibDirectory = snmpagent::MibDirectory(),
                   .interval = 200ms,
                   .pauseAfterFailure = 200ms};
  }
};

TEST(Start, DeliversSpeedAndNearStopMessagesFromARealAgent) {
  Peers peers;
  ASSERT_TRUE(peers.chainMonitoring.Started());
  peers.agent.SetValue(snmpagent::kValid, "1");
  peers.agent.SetValue(snmpagent::kSpeed, "87.26");
  ASSERT_TRUE(peers.agent.Start()) << peers.agent.AgentLog();
  logcapture::LogCapture log;
  {
    Tasks tasks = Start("4711", peers.Fast(), peers.chainMonitoring.Monitoring());

    ASSERT_TRUE(Eventually([&] {
      return Bodies(peers.it, kSpeedPath).size() >= 2 && Bodies(peers.it, kStatePath).size() >= 2;
    })) << log.Text();
    const std::regex speedBody(
        R"re(\{"TSB-Header":\{"rollingStockNumber":"4711","timeOfGeneration":"[0-9T:.Z-]{24}"\},)re"
        R"re("SpeedOverGroundValues":\{"rollingStockSpeedOverGround":"87\.3",)re"
        R"re("MeasurementMetaData":\{"source":"TCMS","timeOfMeasurement":"[0-9T:.Z-]{24}"\}\}\})re");
    const std::regex stateBody(
        R"re(\{"TSB-Header":\{"rollingStockNumber":"4711","timeOfGeneration":"[0-9T:.Z-]{24}"\},)re"
        R"re("StateDeterminationValues":\[\{"source":"TCMS","stateTime":"[0-9T:.Z-]{24}",)re"
        R"re("name":"NearStop","value":"Rolling","validity":true\}\]\})re");
    EXPECT_TRUE(std::regex_match(Bodies(peers.it, kSpeedPath)[0], speedBody))
        << Bodies(peers.it, kSpeedPath)[0];
    EXPECT_TRUE(std::regex_match(Bodies(peers.it, kStatePath)[0], stateBody))
        << Bodies(peers.it, kStatePath)[0];

    // Within a flush interval the gauge reaches the spool file.
    EXPECT_TRUE(Eventually([&] {
      return peers.chainMonitoring.MetricsFile().find(
                 "position multi,gauge SpeedOverGround,Total 87.3\n") != std::string::npos;
    })) << peers.chainMonitoring.MetricsFile();

    // The train stops.
    peers.agent.SetValue(snmpagent::kSpeed, "0");
    // The speed and the state go out from two tasks, in either order.
    ASSERT_TRUE(Eventually([&] {
      const auto speeds = Bodies(peers.it, kSpeedPath);
      const auto states = Bodies(peers.it, kStatePath);
      return !speeds.empty() && Member(speeds.back(), "rollingStockSpeedOverGround") == "0.0" &&
             !states.empty() && Member(states.back(), "value") == "Stopped";
    })) << log.Text();
    EXPECT_TRUE(Eventually([&] {
      return peers.chainMonitoring.MetricsFile().find("SpeedOverGround,Total 0.0\n") !=
             std::string::npos;
    }));

    // An invalid flag: logged once, nothing sent while it lasts.
    peers.agent.SetValue(snmpagent::kValid, "0");
    ASSERT_TRUE(Eventually([&] { return CountMessage(log, kInvalid) > 0; })) << log.Text();
    // The near-stop task catches up with the last valid speed.
    ASSERT_TRUE(Eventually([&] {
      return Bodies(peers.it, kSpeedPath).size() == Bodies(peers.it, kStatePath).size();
    }));
    const std::size_t sent = peers.it.RequestCount();
    const std::size_t cycles = log.WithMessagePrefix("EasySNMP Will  sleep ").size();
    ASSERT_TRUE(Eventually(
        [&] { return log.WithMessagePrefix("EasySNMP Will  sleep ").size() >= cycles + 3; }));
    EXPECT_EQ(peers.it.RequestCount(), sent);
    EXPECT_EQ(log.WithMessageAndLevel(kInvalid, "error").size(), 1u);

    // A decimal comma: logged, nothing sent.
    peers.agent.SetValue(snmpagent::kSpeed, "12,5");
    peers.agent.SetValue(snmpagent::kValid, "1");
    ASSERT_TRUE(Eventually([&] { return CountMessage(log, kUnreadable) > 0; })) << log.Text();
    EXPECT_EQ(peers.it.RequestCount(), sent);

    // Not a number is a speed too: sent as NaN, and the train counts as rolling.
    peers.agent.SetValue(snmpagent::kSpeed, "NaN");
    ASSERT_TRUE(Eventually([&] {
      const auto speeds = Bodies(peers.it, kSpeedPath);
      const auto states = Bodies(peers.it, kStatePath);
      return !speeds.empty() && Member(speeds.back(), "rollingStockSpeedOverGround") == "NaN" &&
             !states.empty() && Member(states.back(), "value") == "Rolling";
    })) << log.Text();
  }
  const auto started =
      log.WithMessage("Starting FLIRT TCMS client. Connecting to host [127.0.0.1].");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].Level(), "info");
  EXPECT_EQ(started[0].Raw("device"), "\"tcms\"");
}

TEST(Options, PollsEverySecondAndRestsTenSecondsAfterAFailure) {
  const Options options;
  EXPECT_EQ(options.interval, std::chrono::seconds(1));
  EXPECT_EQ(options.pauseAfterFailure, std::chrono::seconds(10));
  EXPECT_EQ(options.agent.port, 161);
  EXPECT_EQ(options.mibDirectory, "/usr/share/snmp/mibs");
}

TEST(Start, AMissingMibModuleLeavesTheServiceRunningWithoutSpeed) {
  Peers peers;
  ASSERT_TRUE(peers.agent.Start());
  logcapture::LogCapture log;
  Options options = peers.Fast();
  options.mibDirectory = peers.agent.Directory();  // holds no MIB module
  {
    Tasks tasks = Start("4711", options, peers.chainMonitoring.Monitoring());
    ASSERT_TRUE(
        Eventually([&] { return !log.WithMessagePrefix("Failed to load OIDs: ").empty(); }));
  }  // the near-stop task, still waiting for speeds, stops with the tasks
  EXPECT_EQ(peers.it.RequestCount(), 0u);
  EXPECT_EQ(log.WithMessage("derivednearstop.ProcessSpeedMeasurements started").size(), 1u);
}

TEST(SpeedQueue, FillsUpAndHoldsThePollingWhileTheNearStopTaskIsBlocked) {
  Peers peers;
  peers.agent.SetValue(snmpagent::kValid, "1");
  peers.agent.SetValue(snmpagent::kSpeed, "42");
  ASSERT_TRUE(peers.agent.Start());
  logcapture::LogCapture log;

  // Nobody takes from the queue: the near-stop task is stuck.
  speed::SpeedQueue queue(speed::kSpeedQueueCapacity);
  easysnmp::EasySnmp easySnmp;
  const easysnmp::SnmpClient client = peers.Agent();
  std::jthread polling([&](std::stop_token stop) {
    SubscribeToSpeedValues(easySnmp, "4711", {peers.it.Url(kSpeedPath), {}},
                           peers.chainMonitoring.Monitoring(), queue, stop);
    (void)easySnmp.StartSnmpGetLoop(client, 20ms,
                                    easysnmp::LoopOptions{snmpagent::MibDirectory(), 200ms, stop});
  });

  ASSERT_TRUE(Eventually([&] { return peers.it.RequestCount() >= 10; })) << log.Text();
  // The eleventh speed waits in the action, and with it the polling: no further GET, no further
  // message, for as long as the queue stays full.
  ASSERT_TRUE(Eventually([&] { return CountMessage(log, "Received speed value 42") >= 11; }));
  ASSERT_TRUE(Eventually([&] { return queue.SendersWaiting() == 1; }));
  EXPECT_EQ(queue.Size(), 10u);
  EXPECT_EQ(peers.it.RequestCount(), 10u);
  EXPECT_EQ(CountMessage(log, "Received speed value 42"), 11u);
  EXPECT_EQ(log.WithMessagePrefix("EasySNMP Will  sleep ").size(), 10u);

  // One taken: the waiting speed goes in and out to IT, and the next one waits.
  ASSERT_TRUE(queue.Receive());
  ASSERT_TRUE(Eventually([&] { return peers.it.RequestCount() >= 11; }));
  ASSERT_TRUE(Eventually([&] { return CountMessage(log, "Received speed value 42") >= 12; }));
  EXPECT_EQ(queue.Size(), 10u);
  polling.request_stop();
  polling.join();
  EXPECT_EQ(peers.it.RequestCount(), 11u);
}

}  // namespace
}  // namespace position::flirttcmsclient
