// EasySnmp: subscribe to named MIB symbols of an SNMP agent and have an action called with their
// current values once per polling interval. All symbols are fetched with one GET per cycle; each
// subscription gets the values of its own symbols, in the order of its symbol list.
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "shared/easysnmp/mib.h"
#include "shared/easysnmp/snmp_client.h"
#include "shared/easysnmp/value.h"
#include "shared/errors/result.h"

namespace position::easysnmp {

struct SymbolSubscription {
  std::vector<std::string> symbols;  // full names, "MODULE::symbol"
  std::function<void(const std::vector<Value>&)> action;
};

// How long polling rests after a failed connection or request before it connects again.
inline constexpr std::chrono::milliseconds kPauseAfterFailure = std::chrono::seconds(10);

// What StartSnmpGetLoop needs besides the client and the interval. The service takes the
// defaults; tests point it at their own MIB files, shorten the pause and stop it.
struct LoopOptions {
  std::string mibDirectory = kMibDirectory;
  std::chrono::milliseconds pauseAfterFailure = kPauseAfterFailure;
  std::stop_token stop;  // never fires in the service: polling lasts as long as the process
};

struct EasySnmp {
  std::vector<SymbolSubscription> symbolSubscription;

  // Must be called before StartSnmpGetLoop.
  void SubscribeToSymbols(std::vector<std::string> symbols,
                          std::function<void(const std::vector<Value>&)> action);

  // Resolves the symbols, then polls forever on the calling task, rebuilding the connection after
  // a pause whenever a run fails. Returns only a start-up failure (no subscription, MIB module or
  // symbol missing), or nothing once `options.stop` fires.
  errors::Result<void> StartSnmpGetLoop(const SnmpClient& client,
                                        std::chrono::milliseconds interval,
                                        LoopOptions options = {});
};

// Every symbol of the subscriptions once, in order of first occurrence.
std::vector<std::string> GetUniqueSymbols(const std::vector<SymbolSubscription>& subscriptions);

}  // namespace position::easysnmp
