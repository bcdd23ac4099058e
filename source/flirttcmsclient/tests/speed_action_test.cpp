// The speed action as the polling loop calls it, with a real local HTTP server as the IT back end
// and a chain monitoring client of the test's own.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "shared/chainmonitoring/chainmonitoring.h"
#include "source/flirttcmsclient/flirttcmsclient.h"
#include "source/flirttcmsclient/tests/chain_monitoring_scope.h"
#include "testsupport/httpserver/httpserver.h"
#include "testsupport/logcapture/log_capture.h"

namespace position::flirttcmsclient {
namespace {

using namespace std::chrono_literals;
using easysnmp::Value;
using easysnmp::ValueType;

// These symbols and messages must match the literals in flirttcmsclient.cpp exactly, because the
// tests compare against them.
const std::string kValidSymbol = "STADLER-IM-MIB::im0vstValid";
const std::string kSpeedSymbol = "STADLER-IM-MIB::im0vstSpeed";
const char* const kInvalid = "Speed value marked as invalid in im0vstValid. Ignoring measurement.";
const char* const kUnreadable = "Failed to parse speed value as float. Ignoring measurement.";

Value Valid(std::int64_t n) {
  return {kValidSymbol, ".1.3.6.1.4.1.99999.1.1.0", ValueType::Integer, "", n};
}
Value SpeedText(std::string text) {
  return {kSpeedSymbol, ".1.3.6.1.4.1.99999.1.2.0", ValueType::String, std::move(text), 0};
}
// An Unsupported value has an empty string and number 0: as the validity it reads as invalid, and
// as the speed it fails to parse.
Value NoSuchInstance(const std::string& symbol, const std::string& oid) {
  return {symbol, oid, ValueType::Unsupported, "", 0};
}

// Returns the speed text of a PUT body, or "" when the field is absent.
std::string SpeedOf(const std::string& body) {
  std::smatch m;
  static const std::regex speed(R"re("rollingStockSpeedOverGround":"([^"]*)")re");
  return std::regex_search(body, m, speed) ? m[1].str() : "";
}

// The subscription of one client, with its IT endpoint, its chain monitoring and its speed queue.
struct Client {
  // The members are declared before easySnmp and built before the subscription in the constructor,
  // so the action's references are valid throughout.
  ChainMonitoringScope chainMonitoring;
  httpserver::Server it;
  speed::SpeedQueue queue{speed::kSpeedQueueCapacity};
  easysnmp::EasySnmp easySnmp;

  // The stop token is left at its default, so it can never be stopped.
  Client() {
    SubscribeToSpeedValues(easySnmp, "4711",
                           itclient::Destination{it.Url("/v1/rollingstockspeedoverground"), {}},
                           chainMonitoring.Monitoring(), queue);
  }
  std::optional<double> Gauge() const { return chainMonitoring.Speed(); }
  // Calls the registered action directly on this thread, with no agent. The queue, gauge, HTTP
  // request and log lines can therefore be checked right after it returns.
  void Poll(const std::vector<Value>& values) { easySnmp.symbolSubscription.at(0).action(values); }
};

TEST(SubscribeToSpeedValues, SubscribesValidityFirstThenSpeed) {
  Client client;
  ASSERT_EQ(client.easySnmp.symbolSubscription.size(), 1u);
  EXPECT_EQ(client.easySnmp.symbolSubscription[0].symbols,
            (std::vector<std::string>{kValidSymbol, kSpeedSymbol}));
}

TEST(SpeedAction, AValidSpeedIsQueuedCountedAndSentToIt) {
  struct Case {
    std::string text;
    double want;
    std::string wantIt;
  };
  // "87.26" parses to the single-precision value 87.26000213623046875, which the gauge keeps and
  // IT receives as "87.3". NaN and -inf pass through parsing and reach both unchanged.
  const Case cases[] = {
      {"87.26", static_cast<double>(87.26f), "87.3"},
      {"0", 0.0, "0.0"},
      {"NaN", std::nan(""), "NaN"},
      {"-inf", -std::numeric_limits<double>::infinity(), "-Inf"},
      {"5", 5.0, "5.0"},
  };
  for (const Case& c : cases) {
    logcapture::LogCapture log;
    Client client;
    // before and after bracket the poll, so the queued measurement time must fall between them.
    const auto before = std::chrono::system_clock::now();
    client.Poll({Valid(1), SpeedText(c.text)});
    const auto after = std::chrono::system_clock::now();

    ASSERT_EQ(client.queue.Size(), 1u) << c.text;
    const auto m = client.queue.Receive();
    ASSERT_TRUE(client.Gauge()) << c.text;
    // NaN never compares equal, so the NaN case is checked with isnan.
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(m->speed));
      EXPECT_TRUE(std::isnan(*client.Gauge()));
    } else {
      EXPECT_EQ(m->speed, c.want) << c.text;
      EXPECT_EQ(*client.Gauge(), c.want) << c.text;
    }
    EXPECT_GE(m->timeOfMeasurement, before);
    EXPECT_LE(m->timeOfMeasurement, after);

    const auto requests = client.it.Requests();
    ASSERT_EQ(requests.size(), 1u) << c.text;
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].target, "/v1/rollingstockspeedoverground");
    EXPECT_EQ(SpeedOf(requests[0].body), c.wantIt) << requests[0].body;

    // The debug line carries the raw text as received, not the formatted speed.
    EXPECT_EQ(log.WithMessageAndLevel("Received speed value " + c.text, "debug").size(), 1u);
    EXPECT_TRUE(log.WithMessage(kInvalid).empty());
    EXPECT_TRUE(log.WithMessage(kUnreadable).empty());
  }
}

// The TCMS record dates the last valid speed; an invalid or unreadable one leaves it as it was.
TEST(SpeedAction, OnlyAValidSpeedIsReported) {
  logcapture::LogCapture log;
  ChainMonitoringScope chainMonitoring;
  httpserver::Server it;
  speed::SpeedQueue queue{speed::kSpeedQueueCapacity};
  easysnmp::EasySnmp easySnmp;
  // This record is passed as the last argument, unlike in Client, so the status path is exercised.
  streamstatus::TcmsRecord record;
  SubscribeToSpeedValues(easySnmp, "4711",
                         itclient::Destination{it.Url("/v1/rollingstockspeedoverground"), {}},
                         chainMonitoring.Monitoring(), queue, {}, &record);
  auto poll = [&](const std::vector<Value>& values) {
    easySnmp.symbolSubscription.at(0).action(values);
  };
  // Validity 0 and the decimal comma are both rejected, so lastSpeed stays empty.
  poll({Valid(0), SpeedText("50")});
  poll({Valid(1), SpeedText("12,5")});
  EXPECT_FALSE(record.Read().lastSpeed.has_value());

  const auto before = streamstatus::Clock::now();
  poll({Valid(1), SpeedText("42.5")});
  const auto first = record.Read().lastSpeed;
  ASSERT_TRUE(first.has_value());
  EXPECT_GE(*first, before);
  // Validity 2 and a missing speed instance are both rejected, so lastSpeed keeps the stamp of the
  // 42.5 poll.
  poll({Valid(2), SpeedText("42.5")});
  poll({Valid(1), NoSuchInstance(kSpeedSymbol, ".1.3.6.1.4.1.99999.1.2.0")});
  EXPECT_EQ(record.Read().lastSpeed, first);
}

TEST(SpeedAction, InvalidOrUnreadableSpeedsAreLoggedAndDropped) {
  struct Case {
    const char* name;
    std::vector<Value> values;
    const char* wantMessage;
  };
  // "1e39" is beyond single precision and is therefore refused as unreadable, not clamped. The
  // last two cases have fewer than two values and take the invalid path.
  const Case cases[] = {
      {"validity 0", {Valid(0), SpeedText("50")}, kInvalid},
      {"validity 2", {Valid(2), SpeedText("50")}, kInvalid},
      {"validity NoSuchInstance",
       {NoSuchInstance(kValidSymbol, ".1.3.6.1.4.1.99999.1.1.0"), SpeedText("50")},
       kInvalid},
      {"decimal comma", {Valid(1), SpeedText("12,5")}, kUnreadable},
      {"empty speed", {Valid(1), SpeedText("")}, kUnreadable},
      {"blank in speed", {Valid(1), SpeedText("12 .5")}, kUnreadable},
      {"speed beyond single precision", {Valid(1), SpeedText("1e39")}, kUnreadable},
      {"speed NoSuchInstance",
       {Valid(1), NoSuchInstance(kSpeedSymbol, ".1.3.6.1.4.1.99999.1.2.0")},
       kUnreadable},
      // Lists the polling loop never gives this subscription: treated like an invalid speed.
      {"speed missing", {Valid(1)}, kInvalid},
      {"nothing", {}, kInvalid},
  };
  for (const Case& c : cases) {
    logcapture::LogCapture log;
    Client client;
    client.Poll(c.values);

    EXPECT_EQ(client.queue.Size(), 0u) << c.name;
    EXPECT_EQ(client.Gauge(), std::nullopt) << c.name;
    EXPECT_EQ(client.it.RequestCount(), 0u) << c.name;
    // Each client starts with a new de-duplicator, so every case expects exactly one error line.
    const auto lines = log.WithMessageAndLevel(c.wantMessage, "error");
    ASSERT_EQ(lines.size(), 1u) << c.name << "\n" << log.Text();
    EXPECT_EQ(lines[0].Raw("device"), "\"tcms\"");
    EXPECT_EQ(lines[0].Raw("sensor"), "\"speedoverground\"");
    // The received list, each value as a record.
    std::string wantValues = "[";
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      const Value& v = c.values[i];
      if (i > 0) wantValues.append(",");
      wantValues.append("{\"Symbol\":\"").append(v.symbol);
      wantValues.append("\",\"OID\":\"").append(v.oid);
      wantValues.append("\",\"Type\":").append(std::to_string(static_cast<int>(v.type)));
      wantValues.append(",\"StringValue\":\"").append(v.stringValue);
      wantValues.append("\",\"NumberValue\":").append(std::to_string(v.numberValue)).append("}");
    }
    wantValues += "]";
    EXPECT_EQ(lines[0].Raw("values"), wantValues) << c.name;
  }
}

TEST(SpeedAction, RepeatedInvalidSpeedsAreLoggedOnceUntilAValidSpeedGoesOut) {
  logcapture::LogCapture log;
  Client client;
  // Six identical rejections: the first is logged at error, and only one later repeat comes back,
  // at warning.
  for (int i = 0; i < 6; ++i) client.Poll({Valid(0), SpeedText("50")});
  EXPECT_EQ(log.WithMessageAndLevel(kInvalid, "error").size(), 1u);
  // The 5th repeat comes back at warning level.
  std::size_t warnings = 0;
  for (const auto& l : log.Records()) {
    if (l.Level() == "warning" && l.Message().find(kInvalid) != std::string::npos) ++warnings;
  }
  EXPECT_EQ(warnings, 1u) << log.Text();

  // The IT delivery shares the de-duplicator: its success ends the run of invalid speeds.
  client.Poll({Valid(1), SpeedText("7")});
  // A successful PUT logs this resume line through the shared de-duplicator, which also ends the
  // run of rejections.
  EXPECT_EQ(log.WithMessageAndLevel("Resumed delivery of SpeedOverGround to IT", "info").size(),
            1u);
  // A fresh run begins, so this rejection is logged at error again, making two in all.
  client.Poll({Valid(0), SpeedText("50")});
  EXPECT_EQ(log.WithMessageAndLevel(kInvalid, "error").size(), 2u) << log.Text();
}

TEST(SpeedAction, AFailedDeliveryStillQueuesAndCountsTheSpeed) {
  logcapture::LogCapture log;
  Client client;
  // Every PUT gets 503 from here on.
  client.it.SetHandler([](const httpserver::Request&) { return httpserver::Status(503); });
  client.Poll({Valid(1), SpeedText("33.5")});
  client.Poll({Valid(1), SpeedText("34.5")});
  // Queueing and the gauge do not depend on the delivery result, so both speeds are queued and the
  // gauge holds the last one.
  EXPECT_EQ(client.queue.Size(), 2u);
  EXPECT_EQ(client.Gauge(), 34.5);
  EXPECT_EQ(client.it.RequestCount(), 2u);
  // Two failed PUTs produce only one error line; the de-duplicator keeps the second from being
  // logged at error.
  EXPECT_EQ(log.WithMessageAndLevel("failed to PUT SpeedOverGround to IT: 503 Service Unavailable",
                                    "error")
                .size(),
            1u)
      << log.Text();
}

}  // namespace
}  // namespace position::flirttcmsclient
