// Chain monitoring: the last values that the service's streams handled (the GNSS fix and the speed
// over ground), written every few seconds by a flush task into the spool directory of the Checkmk
// agent, so that the monitoring server sees data flow through each link of the chain.
//
// The service owns one ChainMonitoring, starts it at start-up and hands it by reference to the
// producers, which call SetGauge or SetTimestamp whenever they handle a value.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "shared/errors/result.h"
#include "shared/logging/deduplicator.h"
#include "shared/sync/mutex.h"
#include "shared/sync/thread_annotations.h"

namespace position::chainmonitoring {

// A point in time as the timestamps hold it.
using Time = std::chrono::system_clock::time_point;

inline constexpr const char* kDefaultSpoolDirectory = "/var/lib/check_mk_agent/spool";
inline constexpr std::chrono::seconds kDefaultFlushInterval{5};

struct Settings {
  // The check name of every line; lower-cased, the base name of the two spool files.
  std::string service = "position";
  std::string spoolDirectory = kDefaultSpoolDirectory;
  // Where each spool file is written before it is moved into place: on the spool directory's
  // mount, the move is one rename and the agent never reads a half-written file.
  std::string tempDirectory = "/tmp";
  std::chrono::nanoseconds flushInterval{0};  // zero or less: kDefaultFlushInterval
  // A third spool file, written after the other two at every flush in the same way and removed
  // with them at a stop: its name in the spool directory (empty: none) and its whole content,
  // asked for at each flush.
  std::string extraFileName = {};
  std::function<std::vector<std::string>()> extraFileLines = nullptr;
};

class ChainMonitoring {
 public:
  explicit ChainMonitoring(Settings settings);
  // Stops the flush task (a flush in progress completes first).
  ~ChainMonitoring() = default;
  ChainMonitoring(const ChainMonitoring&) = delete;
  ChainMonitoring& operator=(const ChainMonitoring&) = delete;

  // Starts the flush task, whose first flush comes one interval later. A second Start replaces the
  // running task. "spool directory does not exist" when it is missing: the task then waits for it
  // and writes the files once it is there, without a restart.
  errors::Result<void> Start();
  // Ends the flush task and waits for it (a flush in progress completes first, none follows), then
  // removes the spool files: the agent must not report a stopped service's last values as
  // current ones.
  void Stop();

  // The value of the line "<service> [multi,]gauge <title>[,<subtitle>] <value>" (multi when the
  // subtitle is not empty), made on first use. A title or subtitle with a character other than
  // ASCII letters, digits, "_", "-" and "." is refused with an error line; a name that a timestamp
  // holds is left to it.
  void SetGauge(std::string_view title, std::string_view subtitle, double value);
  // The same for the line "<service> [multi,]timestamp <title>[,<subtitle>] <Unix seconds>".
  void SetTimestamp(std::string_view title, std::string_view subtitle, Time value);
  // The last value set, if any (for tests of the producers).
  std::optional<double> GaugeValue(std::string_view title, std::string_view subtitle) const;
  std::optional<Time> TimestampValue(std::string_view title, std::string_view subtitle) const;

  // Writes the spool files now, as the task does at every tick (spool.cpp).
  errors::Result<void> Flush();

  const std::string& MetricsSpoolFilePath() const { return metricsFile_.path; }
  const std::string& StatsSpoolFilePath() const { return statsFile_.path; }
  // Empty without an extra file.
  const std::string& ExtraSpoolFilePath() const { return extraFile_.path; }

 private:
  using Value = std::variant<double, Time>;
  void Set(std::string_view title, std::string_view subtitle, Value value);
  std::optional<Value> Find(std::string_view title, std::string_view subtitle) const;
  // The lines of the metrics file after its header, in the order of their titles.
  std::vector<std::string> MetricLines() const;
  struct SpoolFile {
    SpoolFile() = default;
    SpoolFile(const std::string& directory, std::string fileName);
    std::string name;  // in the spool directory
    std::string path;
  };
  errors::Result<void> WriteSpoolFile(const char* what, const SpoolFile& file,
                                      const std::vector<std::string>& header,
                                      const std::vector<std::string>& lines);
  // The flush task; `awaitDirectory`: the spool directory was missing at the start.
  void RunFlushTask(std::stop_token stop, bool awaitDirectory);

  const Settings settings_;
  const SpoolFile metricsFile_;
  const SpoolFile statsFile_;
  const SpoolFile extraFile_;  // name and path empty without one

  struct Metric {
    std::string head;  // the line up to its value: "<service> [multi,]<type> <title> "
    Value value;
  };
  mutable syncutil::Mutex metricsMutex_;
  // Keyed by the line's title ("title" or "title,subtitle"): its byte order is the file's order.
  std::map<std::string, Metric> metrics_ GUARDED_BY(metricsMutex_);

  // Reports lines that could not be written to a spool file, once and then at growing intervals.
  logging::LogDeduplicator spoolLog_;

  syncutil::Mutex taskMutex_;
  // Declared last: its destructor stops and joins the task before the members the task reads go.
  std::jthread flushTask_ GUARDED_BY(taskMutex_);
};

}  // namespace position::chainmonitoring
