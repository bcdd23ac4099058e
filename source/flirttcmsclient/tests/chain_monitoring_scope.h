// A test's own chain monitoring client, as the service hands one to the TCMS client: on a scratch
// spool directory (and flushing every 100 ms when started), stopped and its directory removed at
// the end.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "shared/chainmonitoring/chainmonitoring.h"
#include "testsupport/tempdir/temp_dir.h"

namespace position::flirttcmsclient {

class ChainMonitoringScope {
 public:
  explicit ChainMonitoringScope(bool start = false) {
    if (start) started_ = monitoring_.Start().has_value();
  }
  ~ChainMonitoringScope() { monitoring_.Stop(); }
  ChainMonitoringScope(const ChainMonitoringScope&) = delete;
  ChainMonitoringScope& operator=(const ChainMonitoringScope&) = delete;

  chainmonitoring::ChainMonitoring& Monitoring() { return monitoring_; }
  bool Started() const { return started_; }
  // The SpeedOverGround/Total gauge; none until a speed has set it.
  std::optional<double> Speed() const { return monitoring_.GaugeValue("SpeedOverGround", "Total"); }
  // The metrics spool file as it is now ("" while it does not exist).
  std::string MetricsFile() const {
    return tempdir::ReadFile(spool_ / "position.txt").value_or("");
  }

 private:
  tempdir::TempDir spool_{"position-spool"};
  tempdir::TempDir tmp_{"position-spool-tmp"};
  chainmonitoring::ChainMonitoring monitoring_{
      chainmonitoring::Settings{.service = "position",
                                .spoolDirectory = spool_.Path(),
                                .tempDirectory = tmp_.Path(),
                                .flushInterval = std::chrono::milliseconds(100)}};
  bool started_ = false;
};

}  // namespace position::flirttcmsclient
