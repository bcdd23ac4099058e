// One run of the polling loop: a connection and its GET cycles, until the first failure; and the
// small pieces it is made of.
#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "shared/easysnmp/easysnmp.h"
#include "shared/logging/deduplicator.h"

struct variable_list;

namespace position::easysnmp {

struct SnmpGetLoopArgs {
  SnmpClient snmpClient;
  std::vector<SymbolOid> symbolOids;  // ascending OID order, instance ".0" appended
  std::vector<std::string> oids;      // the OIDs of symbolOids: the bindings of every GET
  std::chrono::milliseconds interval{1000};
  EasySnmp* easySnmp = nullptr;
  logging::LogDeduplicator* logDeduplicator = nullptr;
  std::stop_token stop;
};

// Connects and cycles until a connect, GET or response failure (logged through the
// de-duplicator), or until `args.stop` fires.
void RunSnmpGetLoop(const SnmpGetLoopArgs& args);

// One variable binding of a response as a Value; an unsupported type is logged and gives type 0.
Value ParseValue(const variable_list& variable);

// Equal once a leading `prefix` is removed from each text that starts with it and is longer.
bool AreEqualExceptPrefix(std::string_view a, std::string_view b, std::string_view prefix);

inline std::chrono::nanoseconds Max(std::chrono::nanoseconds a, std::chrono::nanoseconds b) {
  return a > b ? a : b;
}

}  // namespace position::easysnmp
