/*
 * Formats system-clock time points in the process's local time zone. ToLocal splits a point into
 * the broken-down local time from localtime_r and the nanoseconds within the second. The three
 * public forms then append the date and time, an optional fraction, and the offset taken from
 * tm_gmtoff.
 */
#include "shared/logging/local_time.h"

#include <ctime>

namespace position::logging {
namespace {

struct LocalTime {
  std::tm tm{};
  long nanoseconds = 0;  // within the second, 0 to 999999999
};

LocalTime ToLocal(TimePoint t) {
  // Flooring keeps the second and its fraction right before 1970.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(t);
  LocalTime local;
  // For example, half a second before 1970 floors to -1 s, which leaves 500000000 ns.
  local.nanoseconds = static_cast<long>((t - seconds).count());
  const std::time_t secs = static_cast<std::time_t>(seconds.time_since_epoch().count());
  localtime_r(&secs, &local.tm);
  return local;
}

// Writes exactly `width` zero-padded digits of a non-negative value and drops any digits beyond
// that width; width must not exceed 16.
void AppendDigits(std::string& out, long value, int width) {
  char digits[16];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits, static_cast<std::size_t>(width));
}

void AppendDate(std::string& out, const std::tm& tm, char separator) {
  AppendDigits(out, tm.tm_year + 1900L, 4);
  out += '-';
  AppendDigits(out, tm.tm_mon + 1, 2);
  out += '-';
  AppendDigits(out, tm.tm_mday, 2);
  out += separator;
  AppendDigits(out, tm.tm_hour, 2);
  out += ':';
  AppendDigits(out, tm.tm_min, 2);
  out += ':';
  AppendDigits(out, tm.tm_sec, 2);
}

void AppendFraction(std::string& out, long nanoseconds) {
  // A zero fraction writes nothing, not even the point.
  if (nanoseconds == 0) return;
  int digits = 9;
  // Trailing zeros are dropped: 42000000 ns becomes 42 with 3 digits, written as .042.
  while (nanoseconds % 10 == 0) {
    nanoseconds /= 10;
    --digits;
  }
  out += '.';
  AppendDigits(out, nanoseconds, digits);
}

// +02:00, -03:30, or Z for UTC, in RFC 3339; +0200 in the default text form.
void AppendOffset(std::string& out, long offsetSeconds, bool rfc3339) {
  if (rfc3339 && offsetSeconds == 0) {
    out += 'Z';
    return;
  }
  out += offsetSeconds < 0 ? '-' : '+';
  // Works in whole minutes of the absolute offset: 19800 s gives 330 min, written +05:30 or +0530.
  const long minutes = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
  AppendDigits(out, minutes / 60, 2);
  if (rfc3339) out += ':';
  AppendDigits(out, minutes % 60, 2);
}

}  // namespace

void AppendTimestamp(std::string& out, TimePoint t) {
  const LocalTime local = ToLocal(t);
  AppendDate(out, local.tm, 'T');
  AppendOffset(out, local.tm.tm_gmtoff, true);
}

void AppendTimeRfc3339Nano(std::string& out, TimePoint t) {
  const LocalTime local = ToLocal(t);
  AppendDate(out, local.tm, 'T');
  AppendFraction(out, local.nanoseconds);
  AppendOffset(out, local.tm.tm_gmtoff, true);
}

void AppendTimeText(std::string& out, TimePoint t) {
  const LocalTime local = ToLocal(t);
  AppendDate(out, local.tm, ' ');
  AppendFraction(out, local.nanoseconds);
  out += ' ';
  AppendOffset(out, local.tm.tm_gmtoff, false);
  out += ' ';
  // When the zone abbreviation is absent, the text ends in a blank.
  out += local.tm.tm_zone != nullptr ? local.tm.tm_zone : "";
}

}  // namespace position::logging
