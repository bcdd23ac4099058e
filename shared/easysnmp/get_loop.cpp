/*
 * Runs the life of one connection. It connects, then repeatedly GETs all OIDs, tags each returned
 * binding with its symbol, hands each subscription its values, and sleeps to hold the cycle to the
 * interval. Any connect, transport or error-status failure is logged through the shared
 * de-duplicator with the same spec and ends the run, so reconnecting is left to the caller.
 */
#include "shared/easysnmp/get_loop.h"

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
// clang-format on

#include <optional>

#include "shared/easysnmp/netsnmp_library.h"
#include "shared/easysnmp/session.h"
#include "shared/logging/logger.h"
#include "shared/stopsleep/sleep.h"

namespace position::easysnmp {
namespace {

// All three failure paths log with this one spec.
const logging::DupliSpec kFailSpec{"fail", logging::Level::Error, logging::Level::Warning};

logging::Value OidList(const std::vector<std::string>& oids) {
  logging::List list;
  for (const std::string& o : oids) list.items.emplace_back(o);
  return list;
}

// Renders the numeric name with a dot before each part, such as .1.3.6. The symbol OIDs lack that
// leading dot, so the match ignores it.
std::string OidText(const variable_list& variable) {
  std::string out;
  for (std::size_t i = 0; i < variable.name_length; ++i) {
    out += '.';
    out += std::to_string(variable.name[i]);
  }
  return out;
}

// Hands each subscription the values of its symbols, symbol by symbol, in response order.
void Deliver(const EasySnmp& easySnmp, const std::vector<Value>& values) {
  for (const SymbolSubscription& subscription : easySnmp.symbolSubscription) {
    std::vector<Value> mine;
    for (const std::string& symbol : subscription.symbols) {
      // The outer loop follows the subscription's own symbol order. A symbol missing from the
      // response adds nothing.
      for (const Value& v : values) {
        if (v.symbol == symbol) mine.push_back(v);
      }
    }
    // Every subscription with an action is called each cycle, even when its list is empty.
    if (subscription.action) subscription.action(mine);
  }
}

}  // namespace

bool AreEqualExceptPrefix(std::string_view a, std::string_view b, std::string_view prefix) {
  // The length check keeps a text that is only the prefix from becoming empty; ".1.3" and "1.3"
  // compare equal.
  if (a.size() > prefix.size() && a.starts_with(prefix)) a.remove_prefix(prefix.size());
  if (b.size() > prefix.size() && b.starts_with(prefix)) b.remove_prefix(prefix.size());
  return a == b;
}

Value ParseValue(const variable_list& variable) {
  Value value;
  value.oid = OidText(variable);
  switch (variable.type) {
    case ASN_INTEGER:
      value.type = ValueType::Integer;
      value.numberValue = variable.val.integer != nullptr ? *variable.val.integer : 0;
      break;
    case ASN_OCTET_STR:
      value.type = ValueType::String;
      if (variable.val.string != nullptr) {
        value.stringValue.assign(reinterpret_cast<const char*>(variable.val.string),
                                 variable.val_len);
      }
      break;
    // Other types keep the default type and no value, but they still carry their OID for symbol
    // matching.
    default:
      logging::Root().Errorf("Unsupported SnmpPDU variable type: %s",
                             BerTypeName(variable.type).c_str());
      break;
  }
  return value;
}

void RunSnmpGetLoop(const SnmpGetLoopArgs& args) {
  logging::LogDeduplicator& dedup = *args.logDeduplicator;
  logging::Root().Debugf("Connecting to %s", Describe(args.snmpClient).c_str());
  auto session = Session::Connect(args.snmpClient);
  if (!session) {
    dedup.Log(logging::Root().WithFields(
                  {{"Target", args.snmpClient.target}, {"error", session.error()}}),
              kFailSpec, "SNMP Connect Failed.");
    return;
  }
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> cycleStart;
  while (!args.stop.stop_requested()) {
    auto response = session->Get(args.oids, args.stop);
    if (!response) {
      dedup.Log(
          logging::Root().WithFields({{"oids", OidList(args.oids)}, {"error", response.error()}}),
          kFailSpec, "EasySNMP SNMP GET error.");
      return;
    }
    if (response->ErrorStatus() != SNMP_ERR_NOERROR) {
      dedup.Log(logging::Root().WithField("oids", OidList(args.oids)), kFailSpec,
                "EasySNMP SNMP GET Failed." + ErrorStatusName(response->ErrorStatus()));
      return;
    }
    // An answer to a GET has one binding per requested OID. Only that many are read: an agent
    // that sends thousands more (a datagram holds about 6,000) costs no more work and log lines
    // than one that answers properly.
    std::vector<const variable_list*> variables = response->Variables();
    if (variables.size() > args.oids.size()) variables.resize(args.oids.size());
    std::vector<Value> values;
    for (const variable_list* variable : variables) {
      Value value = ParseValue(*variable);
      for (const SymbolOid& s : args.symbolOids) {
        // There is no break, so if several entries matched, the last one would win.
        if (AreEqualExceptPrefix(value.oid, s.oid, ".")) value.symbol = s.symbol;
      }
      values.push_back(std::move(value));
    }
    Deliver(*args.easySnmp, values);

    // Before the first cycle has a start time, the elapsed time counts as endless.
    const std::chrono::nanoseconds elapsed =
        cycleStart ? Clock::now() - *cycleStart : std::chrono::nanoseconds::max();
    // cycleStart is set after each sleep, so elapsed covers this cycle's GET and delivery. With a
    // 1000 ms interval and 300 ms spent, the sleep is 700 ms. The first cycle has no start, so it
    // sleeps only the 1 ms floor.
    const std::chrono::nanoseconds remaining =
        elapsed >= args.interval ? std::chrono::nanoseconds(0) : args.interval - elapsed;
    // The 1 ms floor keeps an overrunning cycle from sending GETs back to back.
    const std::chrono::nanoseconds sleep = Max(remaining, std::chrono::milliseconds(1));
    logging::Root().Debugf(
        "EasySNMP Will  sleep %lldms.",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(sleep).count()));
    // A false return is treated as the stop having fired, which ends the run.
    if (!stopsleep::SleepFor(args.stop, sleep)) return;
    cycleStart = Clock::now();
  }
}

}  // namespace position::easysnmp
