// The streams in use in Prometheus's text format (version 0.0.4), for /metricz: each metric
// family once, with its HELP and TYPE lines, all gauges.
#pragma once

#include <string>
#include <string_view>

#include "shared/streamstatus/status.h"

namespace position::streamstatus {

inline constexpr const char* kPrometheusContentType = "text/plain; version=0.0.4; charset=utf-8";

// The text at `now`; `version` goes into position_build_info.
std::string PrometheusText(const Status& status, Clock::time_point now, std::string_view version);

}  // namespace position::streamstatus
