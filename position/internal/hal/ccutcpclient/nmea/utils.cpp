/*
 * Text helpers for the NMEA decoder: whitespace trimming that also knows the Unicode spaces,
 * string joining and padding, zero-padded integers, and the conversion of an NMEA ddmmyy date and
 * hhmmss.ss time into a UTC time point. ParseDateTimeIso8601Zulu chains the conversion steps:
 * ParseDateTime turns the date into "YYYY-MM-DD" using the century of the current local year,
 * ParseTimeIso turns the time into "hh:mm:ss.mmm", and DateTimeReader checks both strings and
 * builds the time point. Only the reader checks digits and ranges; the two string steps check
 * lengths only.
 */
#include "position/internal/hal/ccutcpclient/nmea/utils.h"

#include <charconv>
#include <cmath>
#include <ctime>

namespace nmea {

namespace {

// The UTF-8 forms of the Unicode white-space characters beyond ASCII: U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
constexpr std::string_view kWideSpaces[] = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

// Space plus the range tab, line feed, vertical tab, form feed and carriage return.
bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Length of the white-space character at the start (or end) of `s`, or 0 if there is none.
size_t leadingSpace(std::string_view s) {
  if (s.empty()) return 0;
  if (isAsciiSpace(s.front())) return 1;
  // Any other ASCII byte ends the run at once; only bytes of 0x80 and above are compared against
  // the table.
  if (static_cast<unsigned char>(s.front()) < 0x80) return 0;
  for (std::string_view w : kWideSpaces) {
    if (s.starts_with(w)) return w.size();
  }
  return 0;
}

// Mirror of leadingSpace for the end of s; a trailing byte that does not complete one whole table
// entry counts as no space.
size_t trailingSpace(std::string_view s) {
  if (s.empty()) return 0;
  if (isAsciiSpace(s.back())) return 1;
  if (static_cast<unsigned char>(s.back()) < 0x80) return 0;
  for (std::string_view w : kWideSpaces) {
    if (s.ends_with(w)) return w.size();
  }
  return 0;
}

// The first two digits of the current year in the local time zone.
std::string currentCentury() {
  // Depends on the system clock and local time zone, and uses the POSIX localtime_r; a four-digit
  // year yields its first two digits.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, local.tm_year + 1900).ptr;
  return std::string(digits, std::min<size_t>(2, static_cast<size_t>(end - digits)));
}

// Gregorian rule: a year divisible by 100 is a leap year only if it is also divisible by 400.
bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month must be 1 to 12, which Read checks before it calls this.
int daysIn(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// Reads YYYY-MM-DD and hh:mm:ss with an optional decimal fraction of seconds as a UTC point in
// time. The components are checked in reading order, the day against its month last.
class DateTimeReader {
 public:
  // Only views are kept, so both strings must outlive the reader.
  DateTimeReader(std::string_view date, std::string_view time) : date_(date), time_(time) {}

  errors::Result<std::chrono::system_clock::time_point> Read() {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::string_view d = date_;
    // digits fails when fewer than n characters remain or one of them is not a digit, so a year
    // such as "20a4" is a syntax error.
    if (!digits(d, 4, year)) return syntax("year");
    if (!literal(d, '-') || !digits(d, 2, month)) return syntax("month");
    if (month < 1 || month > 12) return range("month");
    // Characters left after the day are reported as a bad day; the day's range waits until the
    // year and month are known.
    if (!literal(d, '-') || !digits(d, 2, day) || !d.empty()) return syntax("day");
    std::string_view t = time_;
    if (!digits(t, 2, hour)) return syntax("hour");
    if (hour > 23) return range("hour");
    if (!literal(t, ':') || !digits(t, 2, minute)) return syntax("minute");
    if (minute > 59) return range("minute");
    if (!literal(t, ':') || !digits(t, 2, second)) return syntax("second");
    if (second > 59) return range("second");
    long long nanos = 0;
    // ".5" gives 500,000,000 ns and ".123" gives 123,000,000; after nine digits scale is 0, so
    // later digits add nothing but must still be digits.
    if (literal(t, '.')) {
      if (t.empty()) return syntax("fraction");
      // Nanosecond resolution: digits beyond the ninth are read and dropped.
      long long scale = 100'000'000;
      for (char c : t) {
        if (c < '0' || c > '9') return syntax("fraction");
        nanos += (c - '0') * scale;
        scale /= 10;
      }
    } else if (!t.empty()) {
      return syntax("end");
    }
    // Day 29 of month 2 passes only in a leap year; day 31 of month 4 is out of range.
    if (day < 1 || day > daysIn(month, year)) return range("day");
    using namespace std::chrono;
    const sys_days days{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                        std::chrono::day{static_cast<unsigned>(day)}};
    // time_point_cast truncates toward zero where system_clock's tick is coarser than a
    // nanosecond.
    return time_point_cast<system_clock::duration>(days + hours{hour} + minutes{minute} +
                                                   seconds{second} + nanoseconds{nanos});
  }

 private:
  // The view is advanced and out written only on success, so a failed read leaves both unchanged.
  static bool digits(std::string_view& s, size_t n, int& out) {
    if (s.size() < n) return false;
    int v = 0;
    for (size_t k = 0; k < n; ++k) {
      if (s[k] < '0' || s[k] > '9') return false;
      v = v * 10 + (s[k] - '0');
    }
    out = v;
    s.remove_prefix(n);
    return true;
  }

  static bool literal(std::string_view& s, char c) {
    if (s.empty() || s.front() != c) return false;
    s.remove_prefix(1);
    return true;
  }

  // Both messages quote the date and time strings exactly as given.
  errors::Error range(std::string_view what) const {
    return errors::Error(
        concat("", {"parsing time \"", date_, " ", time_, "\": ", what, " out of range"}));
  }
  errors::Error syntax(std::string_view what) const {
    return errors::Error(concat(
        "", {"parsing time \"", date_, " ", time_, "\" as \"YYYY-MM-DD hh:mm:ss\": bad ", what}));
  }

  std::string_view date_;
  std::string_view time_;
};

}  // namespace

// Removes whole runs on both sides, multi-byte spaces included, and returns a view into the input:
// "\xC2\xA0 4807 \t" gives "4807", and input of nothing but spaces gives an empty view.
std::string_view trimSpace(std::string_view s) {
  while (size_t n = leadingSpace(s)) s.remove_prefix(n);
  while (size_t n = trailingSpace(s)) s.remove_suffix(n);
  return s;
}

// The separator goes only between parts, so reserve overestimates by one separator; an empty list
// gives an empty string.
std::string concat(std::string_view separator, std::initializer_list<std::string_view> parts) {
  size_t size = 0;
  for (std::string_view p : parts) size += p.size() + separator.size();
  std::string out;
  out.reserve(size);
  bool first = true;
  for (std::string_view p : parts) {
    if (!first) out.append(separator);
    out.append(p);
    first = false;
  }
  return out;
}

// A count of zero or less appends nothing.
std::string padRightSide(std::string str, std::string_view item, int count) {
  for (int k = 0; k < count; ++k) str.append(item);
  return str;
}

// std::round rounds halves away from zero, so 2.71828 gives 2.718.
double roundToThreeDecimals(double f) { return std::round(f * 1000) / 1000; }

// The width counts the minus sign and never truncates: 7 at width 2 gives "07", -5 at width 3
// gives "-05", and 123 at width 2 gives "123"; the unsigned negation keeps the lowest long long
// from overflowing.
void appendZeroPadded(std::string& out, long long value, int width) {
  char digits[24];
  const unsigned long long magnitude =
      value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
  char* end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
  const int length = static_cast<int>(end - digits) + (value < 0 ? 1 : 0);
  if (value < 0) out.push_back('-');
  for (int k = length; k < width; ++k) out.push_back('0');
  out.append(digits, end);
}

// Reorders "ddmmyy" into "CCyy-mm-dd" with CC from currentCentury; only the length is checked, and
// the characters are left to DateTimeReader.
errors::Result<std::string> ParseDateTime(std::string_view date) {
  if (date.size() != 6) {
    return errors::Error(
        concat("", {"cannot parse date string [", date, "] because the length is not 6"}));
  }
  const std::string year = currentCentury() + std::string(date.substr(4, 2));
  return concat("-", {year, date.substr(2, 2), date.substr(0, 2)});
}

// Without a point, exactly six characters are required and ".000" is added: "123519" gives
// "12:35:19.000".
errors::Result<std::string> ParseTimeIso(std::string_view timeFromNMEA) {
  const size_t point = timeFromNMEA.find('.');
  if (point == std::string_view::npos) {
    if (timeFromNMEA.size() != 6) {
      return errors::Error(concat("", {"cannot parse time ", timeFromNMEA}));
    }
    return concat("", {timeFromNMEA.substr(0, 2), ":", timeFromNMEA.substr(2, 2), ":",
                       timeFromNMEA.substr(4, 2), ".000"});
  }
  const std::string_view first = timeFromNMEA.substr(0, point);
  if (first.size() != 6) {
    char length[24];
    const auto end = std::to_chars(length, length + sizeof length, first.size()).ptr;
    return errors::Error(concat(
        "", {"cannot parse time [", timeFromNMEA, "]: length of first part must be 6 but is [",
             std::string_view(length, end - length), "]"}));
  }
  // The fraction is the second part only: a further point ends it.
  std::string_view fraction = timeFromNMEA.substr(point + 1);
  // The fraction is cut or padded to three digits, not rounded: "123519.5" gives "500",
  // "123519.12345" gives "123", and "123519.1.2" gives "100".
  fraction = fraction.substr(0, fraction.find('.'));
  std::string millis = fraction.size() > 3
                           ? std::string(fraction.substr(0, 3))
                           : padRightSide(std::string(fraction), "0", 3 - int(fraction.size()));
  return concat(
      "", {first.substr(0, 2), ":", first.substr(2, 2), ":", first.substr(4, 2), ".", millis});
}

// Each step's error is passed on unchanged, so the first failure in the chain is the one reported.
errors::Result<std::chrono::system_clock::time_point> ParseDateTimeIso8601Zulu(
    std::string_view date, std::string_view timeFromNMEA) {
  auto isoDate = ParseDateTime(date);
  if (!isoDate) return std::move(isoDate).error();
  auto isoTime = ParseTimeIso(timeFromNMEA);
  if (!isoTime) return std::move(isoTime).error();
  // isoDate and isoTime live until the function returns, which covers the Read call that holds
  // views of them.
  return DateTimeReader(*isoDate, *isoTime).Read();
}

}  // namespace nmea
