// One commissioning run: the settings and masterdata first (local, quick), then every peer check
// side by side, all by one deadline.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "position/cmd/position-check/checks.h"
#include "position/cmd/position-check/row.h"

namespace poscheck {

struct RunOptions {
  bool send = false;  // PUT the current position and speed, publish one position
  Places places;
  std::chrono::milliseconds budget{8500};  // the peer checks; the run ends soon after
};

struct Report {
  std::vector<Row> rows;  // secrets already scrubbed
  std::chrono::milliseconds took{0};
  bool abandoned = false;  // a check's task was left running: end the process without waiting
};

Report Run(const RunOptions& options);

// The secrets of the current environment, for Scrub.
std::vector<std::string> SecretsFromEnvironment();

}  // namespace poscheck
