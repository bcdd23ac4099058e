// The type, unit and rate of a chain monitoring metric, with the texts the spool lines carry.
#pragma once

#include <array>
#include <string_view>

namespace chainmonitoring {

enum class MetricType { Gauge = 0, Rate = 1, String = 2, State = 3, Timestamp = 4 };

enum class Unit {
  None = 0,
  Bit = 1,
  Byte = 2,
  Kilobit = 3,
  Kilobyte = 4,
  Megabit = 5,
  Megabyte = 6,
  Gigabit = 7,
  Gigabyte = 8,
  Second = 9,
  Millisecond = 10,
  Minute = 11,
};

enum class UnitRate { None = 0, PerSecond = 1, PerMinute = 2, PerHour = 3 };

inline constexpr std::array<std::string_view, 5> metricTypeStrings = {"gauge", "rate", "string",
                                                                      "state", "timestamp"};
inline constexpr std::array<std::string_view, 12> unitStrings = {
    "", "b", "B", "Kb", "kB", "Mb", "MB", "Gb", "GB", "S", "ms", "Min"};
inline constexpr std::array<std::string_view, 4> unitRateStrings = {"", "/s", "/m", "/h"};

// The texts of the tables; a value outside them (none is ever made) has the empty text.
std::string_view String(MetricType t);
std::string_view String(Unit u);
std::string_view String(UnitRate r);

}  // namespace chainmonitoring
