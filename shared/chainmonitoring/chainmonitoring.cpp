#include "shared/chainmonitoring/chainmonitoring.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>

#include "shared/logging/logger.h"
#include "shared/stopsleep/sleep.h"
#include "shared/stringutil/text_case.h"

namespace position::chainmonitoring {
namespace {

// A flush that keeps failing (a spool directory gone or read-only) fails at every tick: one error
// line, then the repeats as the de-duplicator counts them.
const logging::DupliSpec kFlushFailureDupliSpec{"flush", logging::Level::Error,
                                                logging::Level::Warning};

// Only "does not exist" counts; a path whose status cannot be read for another reason (such as a
// missing permission) is taken as existing.
bool PathMissing(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// ASCII letters, digits, "_", "-" and "." only: a name with a blank or a comma would break the
// line apart for the agent. Every non-ASCII byte is outside the set.
bool IsValidName(std::string_view name) {
  for (const unsigned char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// One decimal, rounded to nearest from the exact binary value like printf's "%.1f", without a
// locale; NaN, +Inf and -Inf for the values that have no digits.
std::string GaugeText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char buf[400];  // the largest double has 309 digits before the point
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1);
  return std::string(buf, r.ptr);
}

// "title", or "title,subtitle" when there is a subtitle.
std::string LineTitle(std::string_view title, std::string_view subtitle) {
  std::string out(title);
  if (!subtitle.empty()) {
    out += ',';
    out += subtitle;
  }
  return out;
}

// The debug lines say which defaults are in force, as operators know them from the log. There is no
// aggregation interval to set any more; its line stays, as a log text is an interface.
Settings WithDefaults(Settings s) {
  if (s.flushInterval <= std::chrono::nanoseconds::zero()) {
    logging::Root().Debug("Using default value for Chain Monitoring flush interval");
    s.flushInterval = kDefaultFlushInterval;
  }
  logging::Root().Debug("Using default value for Chain Monitoring aggregation interval");
  return s;
}

// Whole seconds since 1970-01-01 00:00:00 UTC, rounded down.
std::string TimestampText(Time t) {
  return std::to_string(std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count());
}

}  // namespace

ChainMonitoring::SpoolFile::SpoolFile(const std::string& directory, std::string fileName)
    : name(std::move(fileName)),
      path((std::filesystem::path(directory) / name).lexically_normal().string()) {}

ChainMonitoring::ChainMonitoring(Settings settings)
    : settings_(WithDefaults(std::move(settings))),
      metricsFile_(settings_.spoolDirectory, stringutil::ToLower(settings_.service) + ".txt"),
      statsFile_(settings_.spoolDirectory, stringutil::ToLower(settings_.service) + "_stats.txt"),
      extraFile_(settings_.extraFileName.empty()
                     ? SpoolFile()
                     : SpoolFile(settings_.spoolDirectory, settings_.extraFileName)) {}

errors::Result<void> ChainMonitoring::Start() {
  const bool missing = PathMissing(settings_.spoolDirectory);
  if (!missing) logging::Root().Debug("Starting Chain Monitoring client");
  {
    syncutil::MutexLock lock(taskMutex_);
    // Assigning stops and joins the task it replaces.
    flushTask_ = std::jthread(
        [this, missing](std::stop_token stop) { RunFlushTask(std::move(stop), missing); });
  }
  if (missing) return errors::Error("spool directory does not exist");
  return {};
}

void ChainMonitoring::Stop() {
  logging::Root().Debug("Stopping Chain Monitoring client");
  {
    syncutil::MutexLock lock(taskMutex_);
    flushTask_ = std::jthread();
  }
  // A stopped service's last values would read as current to the agent.
  for (const SpoolFile* file : {&metricsFile_, &statsFile_, &extraFile_}) {
    if (!file->path.empty()) ::unlink(file->path.c_str());
  }
}

void ChainMonitoring::RunFlushTask(std::stop_token stop, bool awaitDirectory) {
  using Clock = std::chrono::steady_clock;
  const std::chrono::nanoseconds interval = settings_.flushInterval;
  auto next = Clock::now() + interval;
  for (;;) {
    if (!stopsleep::SleepUntil(stop, next)) return;
    // A directory missing at the start (the start said so) is waited for quietly; once it is
    // there, a directory that goes away is a failed flush like any other.
    if (awaitDirectory && !PathMissing(settings_.spoolDirectory)) {
      awaitDirectory = false;
      logging::Root()
          .WithField("directory", settings_.spoolDirectory)
          .Info("Chain Monitoring spool directory exists now; writing the spool files.");
    }
    if (!awaitDirectory) {
      if (errors::Result<void> r = Flush(); !r) {
        spoolLog_.Log(logging::Root().WithError(r.error()), kFlushFailureDupliSpec,
                      "Failed to flush Chain Monitoring data");
      }
    }
    // Ticks missed while a flush ran long are dropped, as a ticker drops them.
    const auto now = Clock::now();
    do {
      next += interval;
    } while (next <= now);
  }
}

void ChainMonitoring::SetGauge(std::string_view title, std::string_view subtitle, double value) {
  Set(title, subtitle, value);
}

void ChainMonitoring::SetTimestamp(std::string_view title, std::string_view subtitle, Time value) {
  Set(title, subtitle, value);
}

std::optional<double> ChainMonitoring::GaugeValue(std::string_view title,
                                                  std::string_view subtitle) const {
  const std::optional<Value> v = Find(title, subtitle);
  if (!v || !std::holds_alternative<double>(*v)) return std::nullopt;
  return std::get<double>(*v);
}

std::optional<Time> ChainMonitoring::TimestampValue(std::string_view title,
                                                    std::string_view subtitle) const {
  const std::optional<Value> v = Find(title, subtitle);
  if (!v || !std::holds_alternative<Time>(*v)) return std::nullopt;
  return std::get<Time>(*v);
}

// The lookup and the registration happen under one hold of metricsMutex_, so two tasks that set
// the same new metric at once make one line.
void ChainMonitoring::Set(std::string_view title, std::string_view subtitle, Value value) {
  const bool gauge = std::holds_alternative<double>(value);
  if (!IsValidName(title) || !IsValidName(subtitle)) {
    logging::Root()
        .WithError(errors::Error("invalid title, contains spaces or special characters"))
        .Error(gauge ? "Cannot add Chain monitoring gauge metric"
                     : "Cannot add Chain Monitoring timestamp metric");
    return;
  }
  const std::string key = LineTitle(title, subtitle);
  {
    syncutil::MutexLock lock(metricsMutex_);
    if (auto found = metrics_.find(key); found != metrics_.end()) {
      // A name that the other kind holds is left to it.
      if (found->second.value.index() == value.index()) found->second.value = value;
      return;
    }
    std::string head = settings_.service + (subtitle.empty() ? " " : " multi,") +
                       (gauge ? "gauge " : "timestamp ") + key + " ";
    metrics_.emplace(key, Metric{std::move(head), value});
  }
  logging::Root().Debugf(gauge ? "Added Chain Monitoring gauge metric %s for check %s"
                               : "Added Chain Monitoring timestamp metric %s for check %s",
                         key.c_str(), settings_.service.c_str());
}

std::optional<ChainMonitoring::Value> ChainMonitoring::Find(std::string_view title,
                                                            std::string_view subtitle) const {
  const std::string key = LineTitle(title, subtitle);
  syncutil::MutexLock lock(metricsMutex_);
  const auto found = metrics_.find(key);
  if (found == metrics_.end()) return std::nullopt;
  return found->second.value;
}

std::vector<std::string> ChainMonitoring::MetricLines() const {
  std::vector<std::string> lines;
  syncutil::MutexLock lock(metricsMutex_);
  lines.reserve(metrics_.size());
  for (const auto& [title, metric] : metrics_) {
    const Value& v = metric.value;
    lines.push_back(metric.head + (std::holds_alternative<double>(v)
                                       ? GaugeText(std::get<double>(v))
                                       : TimestampText(std::get<Time>(v))));
  }
  return lines;
}

}  // namespace position::chainmonitoring
