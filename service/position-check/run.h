// One commissioning run: the settings and masterdata first (local, quick), then every peer check
// side by side, all by one deadline.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "service/position-check/checks.h"
#include "service/position-check/row.h"
#include "service/settings/environment.h"
#include "service/settings/settings.h"

namespace position::poscheck {

struct RunOptions {
  bool send = false;  // PUT the current position and speed, publish one position
  // The settings the checks use, read from `environment` as the service reads its own.
  settings::Settings settings;
  settings::Environment environment;
  std::string envFile;                       // the environment file read; empty: none
  std::vector<std::string> envFileWarnings;  // what is wrong in it (EnvFileWarnings)
  Places places;
  std::chrono::milliseconds budget{8500};  // the peer checks; the run ends soon after
};

struct Report {
  std::vector<Row> rows;  // secrets already scrubbed
  std::chrono::milliseconds took{0};
  bool abandoned = false;  // a check's task was left running: end the process without waiting
};

Report Run(const RunOptions& options);

// The secrets of the settings, for Scrub: the AMQP secret, the community when IM_COMMUNITY is set
// (the default is none), and the passwords in the AMQP URL, the IT URLs and the proxies.
std::vector<std::string> SecretsOf(const settings::Settings& settings,
                                   const settings::Environment& environment);

}  // namespace position::poscheck
