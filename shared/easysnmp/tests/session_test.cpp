// The SNMP session against a real snmpd and against a peer that never answers.
#include <gtest/gtest.h>

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
// clang-format on

#include <atomic>
#include <ctime>
#include <thread>

#include "shared/easysnmp/get_loop.h"
#include "shared/easysnmp/session.h"
#include "shared/easysnmp/tests/silent_peer.h"
#include "shared/easysnmp/tests/udp_relay.h"
#include "testsupport/snmpagent/snmp_agent.h"

namespace position::easysnmp {
namespace {

using namespace std::chrono_literals;

SnmpClient LocalClient(std::uint16_t port) {
  SnmpClient client;
  client.target = "127.0.0.1";
  client.port = port;
  return client;
}

TEST(Session, GetsBothScalarsFromARealAgent) {
  snmpagent::Agent agent;
  agent.SetValue(snmpagent::kValid, "1");
  agent.SetValue(snmpagent::kSpeed, "87.26");
  ASSERT_TRUE(agent.Start());

  auto session = Session::Connect(LocalClient(agent.Port()));
  ASSERT_TRUE(session) << session.error().Text();
  auto response = session->Get({snmpagent::kValidOid, "1.3.6.1.4.1.99999.1.2.0"});
  ASSERT_TRUE(response) << response.error().Text();
  EXPECT_EQ(response->ErrorStatus(), SNMP_ERR_NOERROR);
  std::vector<Value> values;
  for (const variable_list* v : response->Variables()) values.push_back(ParseValue(*v));
  const std::vector<Value> want = {
      {"", snmpagent::kValidOid, ValueType::Integer, "", 1},
      {"", snmpagent::kSpeedOid, ValueType::String, "87.26", 0},
  };
  EXPECT_EQ(values, want);
}

TEST(Session, AnEmptyTargetIsThisMachine) {
  snmpagent::Agent agent;
  agent.SetValue(snmpagent::kValid, "1");
  ASSERT_TRUE(agent.Start());
  SnmpClient client = LocalClient(agent.Port());
  client.target = "";
  auto session = Session::Connect(client);
  ASSERT_TRUE(session) << session.error().Text();
  auto response = session->Get({snmpagent::kValidOid});
  ASSERT_TRUE(response) << response.error().Text();
  EXPECT_EQ(ParseValue(*response->Variables().at(0)).numberValue, 1);
}

TEST(Session, ASilentAgentFailsAfterTwoAttemptsTheSecondTwiceAsLong) {
  SilentPeer peer;
  SnmpClient client = LocalClient(peer.Port());  // the service's 950 ms and one retry
  auto session = Session::Connect(client);
  ASSERT_TRUE(session) << session.error().Text();
  const auto startedAt = SilentPeer::Clock::now();
  auto response = session->Get({snmpagent::kValidOid});
  const auto failedAt = SilentPeer::Clock::now();
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().Text(), "request timeout (after 1 retries)");
  const auto arrivals = peer.Arrivals();
  ASSERT_EQ(arrivals.size(), 2u);
  // Time-outs never fire early, so the whole wait is at least 950 + 1900 ms. The arrival times
  // are noted by another thread, late by up to a scheduling delay, hence the wide margins; without
  // the doubling the second wait would be 950 ms.
  EXPECT_GE(failedAt - startedAt, 2850ms);
  EXPECT_GE(arrivals[1] - startedAt, 950ms);
  EXPECT_GE(failedAt - arrivals[1], 1500ms);
}

// CPU time of the calling thread.
std::chrono::nanoseconds ThreadCpuTime() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

TEST(Session, WaitingForAnAnswerSleepsRatherThanSpins) {
  // The wait once spun on a zero select time-out, a core busy for as long as the agent was slow.
  SilentPeer peer;
  SnmpClient client = LocalClient(peer.Port());
  client.timeout = 400ms;
  client.retries = 0;
  auto session = Session::Connect(client);
  ASSERT_TRUE(session) << session.error().Text();
  const auto cpuBefore = ThreadCpuTime();
  const auto startedAt = SilentPeer::Clock::now();
  ASSERT_FALSE(session->Get({snmpagent::kValidOid}));
  const auto waited = SilentPeer::Clock::now() - startedAt;
  const auto cpu = ThreadCpuTime() - cpuBefore;
  EXPECT_LT(cpu * 4, waited) << "CPU " << cpu.count() << " ns over " << waited.count() << " ns";
}

TEST(Session, ALateAnswerToTheFirstAttemptStillCounts) {
  snmpagent::Agent agent;
  agent.SetValue(snmpagent::kValid, "1");
  ASSERT_TRUE(agent.Start());
  // Attempts at 0 and 1000 ms, all over at 3000 ms; only the first reaches the agent, and its
  // answer comes back after 1500 ms.
  UdpRelay slow(agent.Port(), {[](int n) { return n == 1; }, 1500ms});
  SnmpClient client = LocalClient(slow.Port());
  client.timeout = 1000ms;
  auto session = Session::Connect(client);
  ASSERT_TRUE(session);
  auto response = session->Get({snmpagent::kValidOid});
  ASSERT_TRUE(response) << response.error().Text();
  EXPECT_EQ(slow.Requests(), 2);
  ASSERT_EQ(response->Variables().size(), 1u);
  EXPECT_EQ(ParseValue(*response->Variables()[0]).numberValue, 1);
}

TEST(Session, AStopEndsTheWaitForAnAnswer) {
  SilentPeer peer;
  auto session = Session::Connect(LocalClient(peer.Port()));
  ASSERT_TRUE(session);
  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  const auto startedAt = SilentPeer::Clock::now();
  auto response = session->Get({snmpagent::kValidOid}, stop.get_token());
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().Text(), "SNMP request stopped");
  // Well before the 2.85 s the attempts would take.
  EXPECT_LT(SilentPeer::Clock::now() - startedAt, 2s);
}

TEST(Session, AWrongCommunityGetsNoAnswer) {
  snmpagent::Agent agent("right-community");
  agent.SetValue(snmpagent::kValid, "1");
  ASSERT_TRUE(agent.Start());
  SnmpClient client = LocalClient(agent.Port());
  client.community = "wrong-community";
  client.timeout = 100ms;
  auto session = Session::Connect(client);
  ASSERT_TRUE(session);
  EXPECT_FALSE(session->Get({snmpagent::kValidOid}));
  client.community = "right-community";
  client.timeout = 1000ms;
  auto good = Session::Connect(client);
  ASSERT_TRUE(good);
  EXPECT_TRUE(good->Get({snmpagent::kValidOid}));
}

TEST(Session, ConnectAndRequestErrors) {
  SnmpClient unknown = LocalClient(161);
  unknown.target = "nosuchhost.invalid";
  auto failed = Session::Connect(unknown);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().Text().find("nosuchhost.invalid"), std::string::npos)
      << failed.error().Text();

  // The host text cannot choose another transport or port.
  SnmpClient transport = LocalClient(161);
  transport.target = "tcp:127.0.0.1:1";
  EXPECT_FALSE(Session::Connect(transport));

  SilentPeer peer;
  SnmpClient client = LocalClient(peer.Port());
  client.maxOids = 2;
  auto session = Session::Connect(client);
  ASSERT_TRUE(session);
  auto tooMany = session->Get({"1.3.1", "1.3.2", "1.3.3"});
  ASSERT_FALSE(tooMany);
  EXPECT_EQ(tooMany.error().Text(), "oid count (3) is greater than MaxOids (2)");
  for (const char* bad : {"", ".", "1..3", "1.3.", "1.x", "1.3.99999999999"}) {
    auto got = session->Get({bad});
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error().Text(), std::string("invalid OID ") + bad);
  }
  EXPECT_TRUE(peer.Arrivals().empty());
}

}  // namespace
}  // namespace position::easysnmp
