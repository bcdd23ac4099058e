// The polling loop against Debian's snmpd serving the test STADLER-IM-MIB: delivery order, shared
// symbols, NoSuchInstance, outages and recovery, and what reaches the log.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shared/easysnmp/easysnmp.h"
#include "shared/easysnmp/tests/ber_bindings.h"
#include "shared/easysnmp/tests/udp_relay.h"
#include "testsupport/logcapture/log_capture.h"
#include "testsupport/snmpagent/snmp_agent.h"

namespace position::easysnmp {
namespace {

using namespace std::chrono_literals;
using logcapture::LogCapture;
using logcapture::Record;

const std::string kValid = "STADLER-IM-MIB::im0vstValid";
const std::string kSpeed = "STADLER-IM-MIB::im0vstSpeed";

// The value lists one subscription received, one per cycle.
class Recorder {
 public:
  std::function<void(const std::vector<Value>&)> Action() {
    return [this](const std::vector<Value>& values) {
      std::lock_guard lock(mutex_);
      calls_.push_back(values);
      changed_.notify_all();
    };
  }
  std::vector<std::vector<Value>> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  bool WaitForCalls(std::size_t n, std::chrono::milliseconds timeout = 15s) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= n; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::vector<Value>> calls_;  // guarded by mutex_
};

// Runs StartSnmpGetLoop on a task of its own, as the service does, and stops it at the end.
class Poller {
 public:
  Poller(EasySnmp& easy, SnmpClient client, std::chrono::milliseconds interval,
         std::chrono::milliseconds pause = 300ms) {
    task_ = std::jthread([&easy, client, interval, pause, this](std::stop_token stop) {
      auto result = easy.StartSnmpGetLoop(
          client, interval, LoopOptions{snmpagent::MibDirectory(), pause, std::move(stop)});
      ok_ = result.has_value();
    });
  }
  ~Poller() { Stop(); }
  // True when the loop ended without a start-up error.
  bool Stop() {
    if (task_.joinable()) {
      task_.request_stop();
      task_.join();
    }
    return ok_;
  }

 private:
  std::atomic<bool> ok_ = false;
  std::jthread task_;
};

SnmpClient ClientFor(const snmpagent::Agent& agent, std::chrono::milliseconds timeout = 1000ms) {
  SnmpClient client;
  client.target = "127.0.0.1";
  client.port = agent.Port();
  client.community = "public";
  client.timeout = timeout;
  return client;
}

std::size_t CountLines(const std::vector<Record>& lines, std::string_view message) {
  std::size_t n = 0;
  for (const Record& l : lines) n += l.Message() == message ? 1 : 0;
  return n;
}

Value Valid(std::int64_t n) { return {kValid, snmpagent::kValidOid, ValueType::Integer, "", n}; }
Value Speed(std::string text) {
  return {kSpeed, snmpagent::kSpeedOid, ValueType::String, std::move(text), 0};
}

TEST(SnmpGetLoop, EachSubscriptionGetsItsSymbolsInItsOwnOrderFromOneGet) {
  snmpagent::Agent agent;
  agent.SetValue(snmpagent::kValid, "1");
  agent.SetValue(snmpagent::kSpeed, "87.26");
  ASSERT_TRUE(agent.Start()) << agent.AgentLog();
  LogCapture log;

  EasySnmp easy;
  Recorder speedFirst, validOnly, validFirst;
  easy.SubscribeToSymbols({kSpeed, kValid}, speedFirst.Action());
  easy.SubscribeToSymbols({kValid}, validOnly.Action());
  easy.SubscribeToSymbols({kValid, kSpeed}, validFirst.Action());
  Poller poller(easy, ClientFor(agent), 200ms);
  ASSERT_TRUE(validFirst.WaitForCalls(3)) << log.Text();

  // The agent answers in request order, which is ascending OID order: valid, then speed.
  for (const auto& call : speedFirst.Calls())
    EXPECT_EQ(call, (std::vector{Speed("87.26"), Valid(1)}));
  for (const auto& call : validOnly.Calls()) EXPECT_EQ(call, std::vector{Valid(1)});
  for (const auto& call : validFirst.Calls())
    EXPECT_EQ(call, (std::vector{Valid(1), Speed("87.26")}));

  // Values changed at run time arrive with a later cycle.
  const std::size_t linesBefore = log.Records().size();
  agent.SetValue(snmpagent::kSpeed, "0");
  const std::size_t before = validFirst.Calls().size();
  ASSERT_TRUE(validFirst.WaitForCalls(before + 2));
  EXPECT_EQ(validFirst.Calls().back(), (std::vector{Valid(1), Speed("0")}));
  // Successful cycles log nothing at info level or above.
  const std::vector<Record> cycles = log.Records();
  for (std::size_t i = linesBefore; i < cycles.size(); ++i) {
    EXPECT_TRUE(cycles[i].Level() == "debug" || cycles[i].Level() == "trace")
        << cycles[i].Level() << ": " << cycles[i].Message();
  }

  // Every answer so far held both scalars. Checked before the agent stops: an snmpd that is
  // shutting down may still answer a GET whose pass script it has just interrupted, with
  // noSuchInstance.
  for (const Record& line : log.Records())
    EXPECT_FALSE(line.Message().starts_with("Unsupported SnmpPDU variable type: "))
        << line.Message();

  // The failure line names the OIDs of the one GET: each shared symbol once.
  agent.Stop();
  ASSERT_TRUE(log.WaitFor(
      [](const auto& lines) { return CountLines(lines, "EasySNMP SNMP GET error.") > 0; }, 10s));
  const auto failures = log.WithMessage("EasySNMP SNMP GET error.");
  EXPECT_EQ(failures[0].Level(), "error");
  EXPECT_EQ(failures[0].Raw("oids"), R"(["1.3.6.1.4.1.99999.1.1.0","1.3.6.1.4.1.99999.1.2.0"])");
  EXPECT_EQ(failures[0].Raw("error"), "\"request timeout (after 1 retries)\"");
  EXPECT_TRUE(poller.Stop());

  // The first cycle has no start time, so it sleeps the shortest time; later ones sleep what is
  // left of the interval.
  const auto sleeps = log.WithMessagePrefix("EasySNMP Will  sleep ");
  ASSERT_GE(sleeps.size(), 3u);
  EXPECT_EQ(sleeps[0].Message(), "EasySNMP Will  sleep 1ms.");
  for (std::size_t i = 1; i < sleeps.size(); ++i) {
    const int ms =
        std::stoi(sleeps[i].Message().substr(std::string("EasySNMP Will  sleep ").size()));
    EXPECT_GE(ms, 1);
    EXPECT_LT(ms, 200);
  }
}

TEST(SnmpGetLoop, NoSuchInstanceStillReachesTheSubscriptionWithTypeZero) {
  snmpagent::Agent agent;
  agent.SetValue(snmpagent::kValid, "1");
  ASSERT_TRUE(agent.Start()) << agent.AgentLog();
  LogCapture log;

  EasySnmp easy;
  Recorder recorder;
  easy.SubscribeToSymbols({kValid, kSpeed}, recorder.Action());
  Poller poller(easy, ClientFor(agent), 100ms);
  ASSERT_TRUE(recorder.WaitForCalls(3));
  ASSERT_TRUE(poller.Stop());

  const Value noSuchInstance{kSpeed, snmpagent::kSpeedOid, ValueType::Unsupported, "", 0};
  const auto calls = recorder.Calls();
  for (const auto& call : calls) EXPECT_EQ(call, (std::vector{Valid(1), noSuchInstance}));
  // Logged in every cycle, not de-duplicated.
  const auto lines =
      log.WithMessageAndLevel("Unsupported SnmpPDU variable type: NoSuchInstance", "error");
  EXPECT_EQ(lines.size(), calls.size());
  EXPECT_TRUE(log.WithMessage("EasySNMP SNMP GET error.").empty());
}

TEST(SnmpGetLoop, AnOutageIsLoggedOnceAndPollingResumesAfterThePause) {
  snmpagent::Agent agent;
  agent.SetValue(snmpagent::kValid, "1");
  agent.SetValue(snmpagent::kSpeed, "12.0");
  ASSERT_TRUE(agent.Start()) << agent.AgentLog();
  LogCapture log;

  EasySnmp easy;
  Recorder recorder;
  easy.SubscribeToSymbols({kValid, kSpeed}, recorder.Action());
  Poller poller(easy, ClientFor(agent, 300ms), 100ms, 200ms);
  ASSERT_TRUE(recorder.WaitForCalls(2)) << log.Text();

  agent.Stop();
  // Several failed runs, each followed by the pause and a new connection.
  ASSERT_TRUE(log.WaitFor(
      [](const auto& lines) {
        return CountLines(lines, "EasySNMP Sleeping 10s after failure.") >= 7;
      },
      30s))
      << log.Text();
  const std::size_t callsDuringOutage = recorder.Calls().size();
  EXPECT_EQ(log.WithMessageAndLevel("EasySNMP SNMP GET error.", "error").size(), 1u) << log.Text();
  // The 5th repeat comes back at warning level with its count.
  bool repeatWarned = false;
  for (const Record& l : log.Records()) {
    if (l.Level() == "warning" && l.Message().starts_with("(repeated 5x)") &&
        l.Message().find("EasySNMP SNMP GET error.") != std::string::npos)
      repeatWarned = true;
  }
  EXPECT_TRUE(repeatWarned) << log.Text();
  EXPECT_GE(log.WithMessagePrefix("Connecting to {Target:127.0.0.1 Port:").size(), 7u);

  agent.SetValue(snmpagent::kSpeed, "13.0");
  ASSERT_TRUE(agent.Start()) << agent.AgentLog();
  ASSERT_TRUE(recorder.WaitForCalls(callsDuringOutage + 2, 10s)) << log.Text();
  EXPECT_EQ(recorder.Calls().back(), (std::vector{Valid(1), Speed("13.0")}));
  EXPECT_TRUE(poller.Stop());
}

TEST(SnmpGetLoop, AnErrorStatusEndsTheRunAndIsLoggedOnceWithItsName) {
  snmpagent::Agent agent;
  agent.SetValue(snmpagent::kValid, "1");
  agent.SetValue(snmpagent::kSpeed, "3");
  ASSERT_TRUE(agent.Start()) << agent.AgentLog();
  // The agent's answers come back marked genErr.
  UdpRelay relay(agent.Port(), {.rewrite = [](std::string& d) { SetErrorStatus(d, 5); }});
  LogCapture log;

  EasySnmp easy;
  Recorder recorder;
  easy.SubscribeToSymbols({kValid, kSpeed}, recorder.Action());
  SnmpClient client = ClientFor(agent);
  client.port = relay.Port();
  Poller poller(easy, client, 50ms, 50ms);
  ASSERT_TRUE(log.WaitFor(
      [](const auto& lines) {
        return CountLines(lines, "EasySNMP Sleeping 10s after failure.") >= 3;
      },
      15s))
      << log.Text();
  EXPECT_TRUE(poller.Stop());
  const auto failed = log.WithMessage("EasySNMP SNMP GET Failed.GenErr");
  ASSERT_FALSE(failed.empty()) << log.Text();
  EXPECT_EQ(failed[0].Level(), "error");
  EXPECT_EQ(failed[0].Raw("oids"), R"re(["1.3.6.1.4.1.99999.1.1.0","1.3.6.1.4.1.99999.1.2.0"])re");
  EXPECT_EQ(log.WithMessageAndLevel("EasySNMP SNMP GET Failed.GenErr", "error").size(), 1u);
  // Each failed run ends its connection; a new one is made after the pause.
  EXPECT_GE(log.WithMessagePrefix("Connecting to {Target:127.0.0.1 Port:").size(), 3u);
  EXPECT_TRUE(recorder.Calls().empty());
}

// Answers snmpd cannot give, put in place of its own by the relay: a huge OCTET STRING, a wrong
// type, and far more bindings than the GET asked for. Each cycle delivers what the two requested
// OIDs got, polling goes on, and a cycle costs at most one log line per requested OID.
TEST(SnmpGetLoop, AnswersOfUnusualSizeOrTypeAreHandledCycleAfterCycle) {
  snmpagent::Agent agent;
  agent.SetValue(snmpagent::kValid, "1");
  agent.SetValue(snmpagent::kSpeed, "12.0");
  ASSERT_TRUE(agent.Start()) << agent.AgentLog();

  const std::string valid = ber::Binding(snmpagent::kValidOid, ber::Integer(1));
  const std::string huge(60000, '7');  // what fits in one datagram, with room for the rest
  std::string extra;
  for (std::uint32_t i = 1; i <= 1000; ++i) {
    extra += ber::Binding(".1.3.6.1.4.1.99999.1.3." + std::to_string(i), ber::Counter32(i));
  }
  struct Case {
    const char* name;
    std::string bindings;
    std::vector<Value> want;
    std::string errorLine;  // logged once per cycle; empty: nothing at warning level or above
  };
  const std::vector<Case> cases = {
      {"a speed of 60,000 bytes",
       valid + ber::Binding(snmpagent::kSpeedOid, ber::OctetString(huge)),
       {Valid(1), Speed(huge)},
       ""},
      {"a speed of type Counter32",
       valid + ber::Binding(snmpagent::kSpeedOid, ber::Counter32(42)),
       {Valid(1), Value{kSpeed, snmpagent::kSpeedOid, ValueType::Unsupported, "", 0}},
       "Unsupported SnmpPDU variable type: Counter32"},
      {"1,000 bindings of type Counter32 after the two asked for",
       valid + ber::Binding(snmpagent::kSpeedOid, ber::OctetString("12.0")) + extra,
       {Valid(1), Speed("12.0")},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UdpRelay relay(agent.Port(), {.rewrite = [&c](std::string& d) {
                     EXPECT_TRUE(ber::ReplaceBindings(d, c.bindings));
                   }});
    LogCapture log;
    EasySnmp easy;
    Recorder recorder;
    easy.SubscribeToSymbols({kValid, kSpeed}, recorder.Action());
    SnmpClient client = ClientFor(agent);
    client.port = relay.Port();
    Poller poller(easy, client, 100ms);
    ASSERT_TRUE(recorder.WaitForCalls(3)) << log.Text();
    ASSERT_TRUE(poller.Stop());

    const auto calls = recorder.Calls();
    for (const auto& call : calls) EXPECT_EQ(call, c.want);
    std::vector<std::string> loud;
    for (const Record& r : log.Records()) {
      if (r.Level() == "error" || r.Level() == "warning") loud.push_back(r.Message());
    }
    EXPECT_EQ(loud, std::vector<std::string>(c.errorLine.empty() ? 0 : calls.size(), c.errorLine));
  }
}

TEST(SnmpGetLoop, AnUnknownHostIsAConnectFailureWithItsTarget) {
  LogCapture log;
  EasySnmp easy;
  Recorder recorder;
  easy.SubscribeToSymbols({kValid, kSpeed}, recorder.Action());
  SnmpClient client;
  client.target = "nosuchhost.invalid";
  Poller poller(easy, client, 100ms, 20ms);
  ASSERT_TRUE(log.WaitFor(
      [](const auto& lines) {
        return CountLines(lines, "EasySNMP Sleeping 10s after failure.") >= 3;
      },
      30s));
  EXPECT_TRUE(poller.Stop());
  const auto errors = log.WithMessageAndLevel("SNMP Connect Failed.", "error");
  ASSERT_EQ(errors.size(), 1u) << log.Text();
  EXPECT_EQ(errors[0].Raw("Target"), R"("nosuchhost.invalid")");
  EXPECT_NE(errors[0].Raw("error").find("nosuchhost.invalid"), std::string::npos);
  EXPECT_TRUE(recorder.Calls().empty());
}

TEST(SnmpGetLoop, TheCommunityNeverReachesTheLog) {
  const std::string secret = "c0mmunity-s3cret";
  snmpagent::Agent agent(secret);
  agent.SetValue(snmpagent::kValid, "0");
  agent.SetValue(snmpagent::kSpeed, "1");
  ASSERT_TRUE(agent.Start()) << agent.AgentLog();
  LogCapture log(logging::Level::Trace);

  EasySnmp easy;
  Recorder recorder;
  easy.SubscribeToSymbols({kValid, kSpeed}, recorder.Action());
  SnmpClient client = ClientFor(agent);
  client.community = secret;
  Poller poller(easy, client, 50ms, 50ms);
  ASSERT_TRUE(recorder.WaitForCalls(2)) << log.Text();
  agent.Stop();
  ASSERT_TRUE(log.WaitFor(
      [](const auto& lines) {
        return CountLines(lines, "EasySNMP Sleeping 10s after failure.") >= 2;
      },
      15s));
  EXPECT_TRUE(poller.Stop());
  EXPECT_FALSE(log.Records().empty());
  EXPECT_EQ(log.Text().find(secret), std::string::npos) << log.Text();
}

}  // namespace
}  // namespace position::easysnmp
