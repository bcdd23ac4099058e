/*
 * Collects symbol subscriptions and runs the polling loop. The unique symbols of all subscriptions
 * are resolved to OIDs from the MIB directory, and each gets instance ".0". They go to
 * runSNMPGetLoop together with the client, interval and this object. Each time that loop returns,
 * a pause follows before it restarts, until the stop token fires.
 */
#include "pkg/easysnmp/easysnmp.h"

#include <set>

#include "pkg/easysnmp/get_loop.h"
#include "pkg/logging/log_error.h"
#include "pkg/logging/logger.h"
#include "pkg/stopsleep/sleep.h"

namespace easysnmp {

void EasySNMP::SubscribeToSymbols(std::vector<std::string> symbols,
                                  std::function<void(const std::vector<Value>&)> action) {
  // Only appended here; StartSNMPGetLoop reads the list once at its start, so subscriptions must
  // come before it.
  symbolSubscription.push_back(SymbolSubscription{std::move(symbols), std::move(action)});
}

// Keeps first-seen order and drops repeats: subscriptions {a,b} and {b,c} give a, b, c.
std::vector<std::string> GetUniqueSymbols(const std::vector<SymbolSubscription>& subscriptions) {
  std::set<std::string> seen;
  std::vector<std::string> unique;
  for (const SymbolSubscription& s : subscriptions) {
    for (const std::string& symbol : s.Symbols) {
      if (seen.insert(symbol).second) unique.push_back(symbol);
    }
  }
  return unique;
}

errors::Result<void> EasySNMP::StartSNMPGetLoop(const SNMPClient& client,
                                                std::chrono::milliseconds interval,
                                                LoopOptions options) {
  // With nothing subscribed there is nothing to poll, so it returns an error and no loop starts.
  if (symbolSubscription.empty()) {
    return logging::LogError(
        "EasySNMP:StartSNMPGetLoop There are no registered symbolSubscriptions, aborting loop");
  }
  auto symbolOIDs = loadOIDs(GetUniqueSymbols(symbolSubscription), options.mibDirectory);
  if (!symbolOIDs) {
    return *logging::WrapAndLogError(std::move(symbolOIDs).error(), "Failed to load OIDs");
  }
  // Every subscribed symbol is a scalar, polled at instance 0.
  std::vector<std::string> oids;
  for (SymbolOID& s : *symbolOIDs) {
    // The suffix goes onto the SymbolOID itself too, so the symbol entries and the plain OID list
    // name the same instances.
    s.OID += ".0";
    oids.push_back(s.OID);
  }
  // Declared outside the restart loop, so its state carries across restarts; args holds only its
  // address.
  logging::LogDeduplicator logDeduplicator;
  const SNMPGetLoopArgs args{client, std::move(*symbolOIDs), std::move(oids), interval,
                             this,   &logDeduplicator,       options.stop};
  while (!options.stop.stop_requested()) {
    runSNMPGetLoop(args);
    if (options.stop.stop_requested()) break;
    logging::Root().Debug("EasySNMP Sleeping 10s after failure.");
    // A false return from the sleep ends the loop instead of restarting it.
    if (!stopsleep::SleepFor(options.stop, options.pauseAfterFailure)) break;
  }
  return {};
}

}  // namespace easysnmp
