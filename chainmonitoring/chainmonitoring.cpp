/*
 * Runs the Chain Monitoring client: one lazily created shared instance, its settings, a
 * title-sorted registry of metrics, a list of stats and a background task that flushes on an
 * interval. Get creates the instance, WithConfig stores the settings once, and Start, which
 * refuses to run before that, launches a jthread that calls Flush every flush interval until
 * either its own stop or the client's context is requested. Gauge and Timestamp find or create
 * metrics so that each identity is registered once. Settings, registry, stats and task each have
 * their own mutex, and several getters copy values out under it, putting defaults in for empty or
 * zero ones.
 */
#include "chainmonitoring/chainmonitoring.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "pkg/logging/logger.h"
#include "pkg/stopsleep/sleep.h"
#include "pkg/stringutil/text_case.h"

namespace chainmonitoring {
namespace {

std::mutex instanceLock;
std::shared_ptr<ChainMonitoring> instance;  // guarded by instanceLock

// Only "does not exist" counts; a path whose status cannot be read for another reason (such as a
// missing permission) is taken as existing.
bool PathMissing(const std::string& path) {
  // errno is read only when stat failed, so it belongs to this call; an empty path fails with
  // ENOENT and counts as missing, while an EACCES failure gives false and passes SetSpoolDirectory
  // and Start.
  struct stat st {};
  return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

// g++ 12 at -Os takes libstdc++'s stop_source constructor, which hands the new object to its own
// state's constructor, for a read of uninitialised memory.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
std::shared_ptr<ChainMonitoring> Get() {
  // The lock makes concurrent first callers share one instance; after Stop clears it, the next
  // call creates a fresh, unconfigured client.
  std::lock_guard lock(instanceLock);
  if (!instance) instance = NewChainMonitoring();
  return instance;
}
#pragma GCC diagnostic pop

std::shared_ptr<ChainMonitoring> NewChainMonitoring(std::stop_source ctx) {
  return std::make_shared<ChainMonitoring>(std::move(ctx));
}

void SortMetrics(std::vector<std::shared_ptr<Identifiable>>& list) {
  std::stable_sort(
      list.begin(), list.end(),
      [](const std::shared_ptr<Identifiable>& a, const std::shared_ptr<Identifiable>& b) {
        return a->GetTitle() < b->GetTitle();
      });
}

ChainMonitoring::ChainMonitoring(std::stop_source c) : ctx_(std::move(c)) {}

ChainMonitoring::~ChainMonitoring() {
  // The task captures this, so it is stopped and joined here before the members it uses are
  // destroyed.
  ctx_.request_stop();
  std::lock_guard lock(taskMutex_);
  ctxLink_.reset();
  if (flushTask_.joinable()) {
    flushTask_.request_stop();
    flushTask_.join();
  }
}

std::shared_ptr<ChainMonitoring> ChainMonitoring::WithConfig(const ChainMonitoringConfig& config) {
  // configureMutex_ serialises whole configurations while configMutex_ is taken per field; only
  // the first call that stores a valid service name takes effect, later ones return at once.
  std::lock_guard configuring(configureMutex_);
  if (Configured()) return shared_from_this();

  // An invalid service name returns without setting configured_, so a later call can configure
  // again; the spool settings that fail below only log and keep their defaults.
  if (auto set = SetServiceName(config.service); !set) {
    logging::Root().WithError(set.error()).Error("Cannot set Chain Monitoring service name");
    return shared_from_this();
  }
  if (auto set = SetSpoolDirectory(config.spoolDirectory); !set) {
    logging::Root()
        .WithError(set.error())
        .Debug("Cannot set Chain Monitoring spool directory, using defaults");
  }
  if (auto set = SetSpoolFileName(config.spoolFileName); !set) {
    logging::Root()
        .WithError(set.error())
        .Debug("Cannot set Chain Monitoring spool file name, using defaults");
  }
  // A zero or negative interval leaves the stored value as it was; GetFlushInterval turns a stored
  // zero into kDefaultFlushInterval.
  if (config.flushInterval <= std::chrono::nanoseconds::zero()) {
    logging::Root().Debug("Using default value for Chain Monitoring flush interval");
  } else {
    std::lock_guard lock(configMutex_);
    flushInterval_ = config.flushInterval;
  }
  if (config.aggregationInterval <= std::chrono::nanoseconds::zero()) {
    logging::Root().Debug("Using default value for Chain Monitoring aggregation interval");
  } else {
    std::lock_guard lock(configMutex_);
    aggregationInterval_ = config.aggregationInterval;
  }
  // Set last, so Configured reports true only after every setting above is stored.
  std::lock_guard lock(configMutex_);
  configured_ = true;
  return shared_from_this();
}

errors::Result<void> ChainMonitoring::SetServiceName(const std::string& name) {
  // The service name must be non-empty, while the spool file name may be empty, which makes
  // GetSpoolFileName derive it from the service name.
  if (name.empty() || !IsValidName(name)) {
    return errors::Error("invalid service name, is empty, contains spaces or special characters");
  }
  std::lock_guard lock(configMutex_);
  serviceName_ = name;
  return {};
}

errors::Result<void> ChainMonitoring::SetSpoolDirectory(const std::string& dir) {
  if (PathMissing(dir)) return errors::Error("spool directory doesn't exist");
  std::lock_guard lock(configMutex_);
  spoolDirectory_ = dir;
  return {};
}

errors::Result<void> ChainMonitoring::SetSpoolFileName(const std::string& name) {
  if (!IsValidName(name)) {
    return errors::Error("invalid spool file name, contains spaces or special characters");
  }
  std::lock_guard lock(configMutex_);
  spoolFileName_ = name;
  return {};
}

bool ChainMonitoring::Configured() const {
  std::lock_guard lock(configMutex_);
  return configured_;
}

std::string ChainMonitoring::GetServiceName() const {
  std::lock_guard lock(configMutex_);
  return serviceName_;
}

std::string ChainMonitoring::GetSpoolDirectory() const {
  std::lock_guard lock(configMutex_);
  return spoolDirectory_.empty() ? kDefaultSpoolDirectory : spoolDirectory_;
}

std::string ChainMonitoring::GetSpoolFileName() const {
  std::lock_guard lock(configMutex_);
  // With service name "Position" and no file name this gives "position", hence position.txt for
  // metrics and position_stats.txt for stats.
  return spoolFileName_.empty() ? stringutil::ToLower(serviceName_) : spoolFileName_;
}

std::chrono::nanoseconds ChainMonitoring::GetFlushInterval() const {
  std::lock_guard lock(configMutex_);
  return flushInterval_ == std::chrono::nanoseconds::zero() ? kDefaultFlushInterval
                                                            : flushInterval_;
}

std::string ChainMonitoring::GetMetricsSpoolFileName() const { return GetSpoolFileName() + ".txt"; }

std::string ChainMonitoring::GetStatsSpoolFileName() const {
  return GetSpoolFileName() + "_stats.txt";
}

std::string ChainMonitoring::GetMetricsSpoolFilePath() const {
  return JoinPath(GetSpoolDirectory(), GetMetricsSpoolFileName());
}

std::string ChainMonitoring::GetStatsSpoolFilePath() const {
  return JoinPath(GetSpoolDirectory(), GetStatsSpoolFileName());
}

errors::Result<void> ChainMonitoring::Start() {
  // Checked in this order, so the error names the first unmet precondition; stop_possible is false
  // for a stop_source without stop state, such as one made from std::nostopstate.
  if (!Configured()) return errors::Error("configuration not set");
  if (!GetContext().stop_possible()) return errors::Error("context not set");
  if (PathMissing(GetSpoolDirectory())) return errors::Error("spool directory does not exist");

  logging::Root().Debug("Starting Chain Monitoring client");
  const std::chrono::nanoseconds interval = GetFlushInterval();
  std::lock_guard lock(taskMutex_);
  // One task per client: a second Start replaces the running task.
  ctxLink_.reset();
  flushTask_ = std::jthread(
      [this, interval](std::stop_token stop) { RunFlushTask(std::move(stop), interval); });
  // The task ends when either its own stop or the client's context is requested.
  ctxLink_.emplace(GetContext(),
                   [task = flushTask_.get_stop_source()]() mutable { task.request_stop(); });
  return {};
}

void ChainMonitoring::RunFlushTask(std::stop_token stop, std::chrono::nanoseconds interval) {
  using Clock = std::chrono::steady_clock;
  auto next = Clock::now() + interval;
  for (;;) {
    // Returns as soon as SleepUntil reports false; a failed flush is only logged and the loop goes
    // on.
    if (!stopsleep::SleepUntil(stop, next)) return;
    if (errors::Result<void> r = Flush(); !r) {
      logging::Root().WithError(r.error()).Error("Failed to flush Chain Monitoring data");
    }
    // Ticks missed while a flush ran long are dropped, as a ticker drops them.
    const auto now = Clock::now();
    // With a 10 s interval and a flush due at T+10 that lasts until T+35, next moves past T+20 and
    // T+30 to T+40, so no catch-up flushes follow.
    do {
      next += interval;
    } while (next <= now);
  }
}

void ChainMonitoring::Stop() {
  logging::Root().Debug("Stopping Chain Monitoring client");
  // Requests the context but does not join the flush task; whichever client calls it, the global
  // instance is the one released, so the next Get builds a new client.
  ctx_.request_stop();
  std::shared_ptr<ChainMonitoring> cleared;  // released after the lock, in case it is the last one
  std::lock_guard lock(instanceLock);
  // Locals are destroyed in reverse order, so cleared outlives the lock_guard and a destructor
  // that joins the task runs without instanceLock held.
  if (instance) cleared.swap(instance);
}

std::pair<std::size_t, std::shared_ptr<Identifiable>> ChainMonitoring::FindMetricLocked(
    const std::string& check, const std::vector<std::string>& titles) const {
  // The identity is the check followed by the non-empty titles, so ("A", "") matches a metric
  // identified as [check, "A"]; the caller must hold metricsMutex_, and index 0 also comes back
  // when nothing is found.
  std::vector<std::string> wanted{check};
  for (const std::string& t : titles) {
    if (!t.empty()) wanted.push_back(t);
  }
  for (std::size_t i = 0; i < metrics_.size(); ++i) {
    if (metrics_[i]->GetIdentifier() == wanted) return {i, metrics_[i]};
  }
  return {0, nullptr};
}

std::pair<std::size_t, std::shared_ptr<Identifiable>> ChainMonitoring::FindMetric(
    const std::vector<std::string>& titles) {
  // The service name is read before metricsMutex_ is taken, so configMutex_ and metricsMutex_ are
  // never held together here.
  const std::string check = GetServiceName();
  std::lock_guard lock(metricsMutex_);
  return FindMetricLocked(check, titles);
}

void ChainMonitoring::AddVariable(std::shared_ptr<Identifiable> variable) {
  std::lock_guard lock(metricsMutex_);
  metrics_.push_back(std::move(variable));
  // Sorting on every add keeps the copy Registry returns in title order.
  SortMetrics(metrics_);
}

void ChainMonitoring::AddStat(std::shared_ptr<Identifiable> stat) {
  std::lock_guard lock(statsMutex_);
  stats_.push_back(std::move(stat));
}

std::vector<std::shared_ptr<Identifiable>> ChainMonitoring::Registry() {
  std::lock_guard lock(metricsMutex_);
  return metrics_;
}

std::vector<std::shared_ptr<Identifiable>> ChainMonitoring::StatsList() {
  std::lock_guard lock(statsMutex_);
  return stats_;
}

// The lookup and the registration happen under one hold of metricsMutex_, so two tasks that ask for
// the same new metric at once get the same one, and the registry never holds a second entry with
// the same identity (whose stale line the spool file would keep forever).
template <class V>
std::shared_ptr<SimpleMetric<V>> ChainMonitoring::GetOrAdd(const std::string& title,
                                                           const std::string& subtitle,
                                                           MetricType type) {
  const std::string check = GetServiceName();
  std::optional<errors::Error> failure;
  std::shared_ptr<SimpleMetric<V>> made;
  {
    std::lock_guard lock(metricsMutex_);
    if (auto [pos, found] = FindMetricLocked(check, {title, subtitle}); found) {
      // A found metric of another value type, or of the same value type with another MetricType,
      // yields nullptr rather than a second entry.
      auto metric = std::dynamic_pointer_cast<SimpleMetric<V>>(found);
      if (metric && metric->Generic().metricType_ == type) return metric;
      return nullptr;
    }
    auto created = NewSimpleMetric<V>(check, title, subtitle, type);
    if (created) {
      made = std::move(*created);
      metrics_.push_back(made);
      SortMetrics(metrics_);
    } else {
      failure = std::move(created).error();
    }
  }
  const bool gauge = type == MetricType::Gauge;
  if (failure) {
    logging::Root().WithError(*failure).Error(gauge
                                                  ? "Cannot add Chain monitoring gauge metric"
                                                  : "Cannot add Chain Monitoring timestamp metric");
    return nullptr;
  }
  logging::Root().Debugf(gauge ? "Added Chain Monitoring gauge metric %s for check %s"
                               : "Added Chain Monitoring timestamp metric %s for check %s",
                         made->GetTitle().c_str(), made->GetCheck().c_str());
  return made;
}

std::shared_ptr<SimpleMetric<double>> ChainMonitoring::Gauge(const std::string& title,
                                                             const std::string& subtitle) {
  return GetOrAdd<double>(title, subtitle, MetricType::Gauge);
}

std::shared_ptr<SimpleMetric<Time>> ChainMonitoring::Timestamp(const std::string& title,
                                                               const std::string& subtitle) {
  return GetOrAdd<Time>(title, subtitle, MetricType::Timestamp);
}

}  // namespace chainmonitoring
