// The chain monitoring client: one process-wide registry of named gauge and timestamp metrics that
// the service's streams set while they work, written every few seconds by its flush task into the
// spool directory of the Checkmk agent, so that the monitoring server sees data flow through each
// link of the chain.
//
// Use: chainmonitoring::Get()->WithConfig(config)->Start() at start-up, Get()->Stop() at shutdown;
// Get()->Gauge(title, subtitle) (or Timestamp) and SetValue on the result wherever a value is set.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "chainmonitoring/metrics.h"
#include "pkg/errors/result.h"
#include "pkg/logging/deduplicator.h"

namespace chainmonitoring {

inline constexpr const char* kDefaultSpoolDirectory = "/var/lib/check_mk_agent/spool";
inline constexpr std::chrono::nanoseconds kDefaultFlushInterval = std::chrono::seconds(5);

struct ChainMonitoringConfig {
  std::string service;         // check name of every metric; default base name of the spool files
  std::string spoolDirectory;  // missing or empty: the default directory
  std::string spoolFileName;   // base name without extension; empty: the lower-cased service name
  std::chrono::nanoseconds flushInterval{0};        // zero or less: 5 s
  std::chrono::nanoseconds aggregationInterval{0};  // stored only
};

class ChainMonitoring : public std::enable_shared_from_this<ChainMonitoring> {
 public:
  // Made by Get (or NewChainMonitoring); `ctx` is the client's cancellation: its token is the
  // context the flush task waits on, and request_stop() is the cancel operation that Stop calls.
  explicit ChainMonitoring(std::stop_source ctx);
  // Cancels the context and joins the flush task, which ends at its next wait (a flush in progress
  // completes first).
  ~ChainMonitoring();
  ChainMonitoring(const ChainMonitoring&) = delete;
  ChainMonitoring& operator=(const ChainMonitoring&) = delete;

  // Configures the client once (a later call changes nothing) and returns it.
  std::shared_ptr<ChainMonitoring> WithConfig(const ChainMonitoringConfig& config);
  // Starts the flush task: "configuration not set", "context not set" or "spool directory does
  // not exist" when it cannot. The first flush comes one interval after the start.
  errors::Result<void> Start();
  // Cancels the flush task without waiting for it and clears the process-wide instance, so that
  // the next Get makes a new, unconfigured client with an empty registry.
  void Stop();

  // The gauge (or timestamp) of this title and subtitle, made and registered on first use; none
  // when the name is refused or taken by a metric of another kind or type.
  std::shared_ptr<SimpleMetric<double>> Gauge(const std::string& title,
                                              const std::string& subtitle);
  std::shared_ptr<SimpleMetric<Time>> Timestamp(const std::string& title,
                                                const std::string& subtitle);

  std::string GetMetricsSpoolFilePath() const;
  std::string GetStatsSpoolFilePath() const;

  // --- For the flush (spool.cpp) and the tests; not for producers of metrics. ---
  errors::Result<void> SetServiceName(const std::string& name);
  errors::Result<void> SetSpoolDirectory(const std::string& dir);
  errors::Result<void> SetSpoolFileName(const std::string& name);
  std::stop_token GetContext() const { return ctx_.get_token(); }
  std::string GetSpoolDirectory() const;
  std::string GetSpoolFileName() const;
  std::chrono::nanoseconds GetFlushInterval() const;
  std::string GetMetricsSpoolFileName() const;
  std::string GetStatsSpoolFileName() const;
  bool Configured() const;
  std::string GetServiceName() const;

  // The position and entry of the first registered metric with this identity (service name, then
  // the non-empty titles), or position 0 and none.
  std::pair<std::size_t, std::shared_ptr<Identifiable>> FindMetric(
      const std::vector<std::string>& titles);
  // Registers `variable` and keeps the registry sorted.
  void AddVariable(std::shared_ptr<Identifiable> variable);
  // The statistics list has no producer in this service; this feeds it for the file format's sake.
  void AddStat(std::shared_ptr<Identifiable> stat);
  // A copy of the registry, in its order.
  std::vector<std::shared_ptr<Identifiable>> Registry();

  // One flush of both spool files (spool.cpp). The registry and the statistics list are copied
  // under their locks and written without them.
  errors::Result<void> Flush();
  errors::Result<void> FlushMetrics();
  errors::Result<void> FlushStats();
  // A copy of the statistics list, in its order.
  std::vector<std::shared_ptr<Identifiable>> StatsList();

 private:
  template <class V>
  std::shared_ptr<SimpleMetric<V>> GetOrAdd(const std::string& title, const std::string& subtitle,
                                            MetricType type);
  std::pair<std::size_t, std::shared_ptr<Identifiable>> FindMetricLocked(
      const std::string& check, const std::vector<std::string>& titles) const;
  void RunFlushTask(std::stop_token stop, std::chrono::nanoseconds interval);

  // WithConfig holds configureMutex_ for its whole run, so two configurations never interleave.
  std::mutex configureMutex_;

  // configMutex_ guards the configuration below. It is held only to copy a field in or out, never
  // together with another lock, so a client configured anew after a Stop is safe while streams
  // already register on it.
  mutable std::mutex configMutex_;
  std::string serviceName_;
  std::string spoolDirectory_;
  std::string spoolFileName_;
  std::chrono::nanoseconds flushInterval_{0};
  std::chrono::nanoseconds aggregationInterval_{0};
  bool configured_ = false;

  std::stop_source ctx_;  // thread-safe by itself

  // Lock order: metricsMutex_ before a metric's own lock; statsMutex_ is never held with it.
  std::mutex metricsMutex_;
  std::vector<std::shared_ptr<Identifiable>> metrics_;  // guarded by metricsMutex_; sorted by title
  std::mutex statsMutex_;
  std::vector<std::shared_ptr<Identifiable>> stats_;  // guarded by statsMutex_

  // Reports lines that could not be written to a spool file, once and then at growing intervals.
  logging::LogDeduplicator spoolLog_;

  // Declared after everything the task reads, so it is joined before those go. taskMutex_ guards
  // flushTask_ and ctxLink_ against two Starts at once.
  std::mutex taskMutex_;
  std::jthread flushTask_;
  std::optional<std::stop_callback<std::function<void()>>> ctxLink_;
};

// The process-wide client, made on the first call and again on the first call after Stop.
std::shared_ptr<ChainMonitoring> Get();

// A client outside the process-wide instance, with a cancellation of its own (for tests and tools).
std::shared_ptr<ChainMonitoring> NewChainMonitoring(std::stop_source ctx = std::stop_source());

// Stable sort by title, byte-wise ascending; equal titles keep the order they were added in.
void SortMetrics(std::vector<std::shared_ptr<Identifiable>>& list);

}  // namespace chainmonitoring
