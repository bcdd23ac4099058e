// The process-wide chain monitoring client for one test: configured on a scratch spool directory
// (and flushing every 100 ms when started), stopped and its directory removed at the end.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "chainmonitoring/chainmonitoring.h"
#include "testsupport/tempdir/temp_dir.h"

namespace flirttcmsclient {

class ChainMonitoringScope {
 public:
  explicit ChainMonitoringScope(bool start = false) {
    chainmonitoring::Get()->WithConfig(chainmonitoring::ChainMonitoringConfig{
        "position", spool_.Path(), "", std::chrono::milliseconds(100),
        std::chrono::nanoseconds(0)});
    if (start) started_ = chainmonitoring::Get()->Start().has_value();
  }
  ~ChainMonitoringScope() { chainmonitoring::Get()->Stop(); }
  ChainMonitoringScope(const ChainMonitoringScope&) = delete;
  ChainMonitoringScope& operator=(const ChainMonitoringScope&) = delete;

  bool Started() const { return started_; }
  // The metrics spool file as it is now ("" while it does not exist).
  std::string MetricsFile() const {
    std::ifstream in(spool_ / "position.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  tempdir::TempDir spool_{"position-spool"};
  bool started_ = false;
};

}  // namespace flirttcmsclient
