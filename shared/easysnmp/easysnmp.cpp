/*
 * Collects subscriptions and drives polling. SubscribeToSymbols appends to the shared subscription
 * list. StartSnmpGetLoop resolves each distinct symbol once through the MIB and appends instance
 * .0. It then runs RunSnmpGetLoop again and again, pausing after each failed run, until the stop
 * token fires.
 */
#include "shared/easysnmp/easysnmp.h"

#include <set>

#include "shared/easysnmp/get_loop.h"
#include "shared/logging/log_error.h"
#include "shared/logging/logger.h"
#include "shared/stopsleep/sleep.h"

namespace position::easysnmp {

void EasySnmp::SubscribeToSymbols(std::vector<std::string> symbols,
                                  std::function<void(const std::vector<Value>&)> action) {
  symbolSubscription.push_back(SymbolSubscription{std::move(symbols), std::move(action)});
}

std::vector<std::string> GetUniqueSymbols(const std::vector<SymbolSubscription>& subscriptions) {
  std::set<std::string> seen;
  std::vector<std::string> unique;
  for (const SymbolSubscription& s : subscriptions) {
    for (const std::string& symbol : s.symbols) {
      // insert reports whether the symbol was new, so a symbol shared by several subscriptions
      // keeps only its first position; [a,b] and [b,c] give a, b, c.
      if (seen.insert(symbol).second) unique.push_back(symbol);
    }
  }
  return unique;
}

errors::Result<void> EasySnmp::StartSnmpGetLoop(const SnmpClient& client,
                                                std::chrono::milliseconds interval,
                                                LoopOptions options) {
  if (symbolSubscription.empty()) {
    return logging::LogError(
        "EasySNMP:StartSNMPGetLoop There are no registered symbolSubscriptions, aborting loop");
  }
  auto symbolOids = LoadOidsOf(GetUniqueSymbols(symbolSubscription), options.mibDirectory);
  if (!symbolOids) {
    return logging::WrapAndLogError(std::move(symbolOids).error(), "Failed to load OIDs").error();
  }
  // Every subscribed symbol is a scalar, polled at instance 0.
  std::vector<std::string> oids;
  for (SymbolOid& s : *symbolOids) {
    s.oid += ".0";
    oids.push_back(s.oid);
  }
  logging::LogDeduplicator logDeduplicator;
  // One de-duplicator serves every run, so it remembers failures logged by earlier reconnects.
  const SnmpGetLoopArgs args{client, std::move(*symbolOids), std::move(oids), interval,
                             this,   &logDeduplicator,       options.stop};
  while (!options.stop.stop_requested()) {
    RunSnmpGetLoop(args);
    // A stop noticed once a run ends leaves at once, without the pause or its log line.
    if (options.stop.stop_requested()) break;
    logging::Root().Debug("EasySNMP Sleeping 10s after failure.");
    if (!stopsleep::SleepFor(options.stop, options.pauseAfterFailure)) break;
  }
  return {};
}

}  // namespace position::easysnmp
