// Points in time as the log writes them, in the process's local time zone (TZ).
#pragma once

#include <chrono>
#include <string>

namespace position::logging {

using TimePoint = std::chrono::system_clock::time_point;

// RFC 3339 with whole seconds and the zone offset, Z for UTC: 2023-06-27T14:16:57+02:00.
void AppendTimestamp(std::string& out, TimePoint t);

// RFC 3339 with the fraction (trailing zeros dropped) and the zone offset:
// 2023-06-27T14:16:57.042+02:00.
void AppendTimeRfc3339Nano(std::string& out, TimePoint t);

// The default text form: 2023-06-27 14:16:57.042 +0200 CEST.
void AppendTimeText(std::string& out, TimePoint t);

}  // namespace position::logging
