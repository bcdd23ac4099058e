#include "shared/nmea/utils.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <optional>

namespace position::nmea {

namespace {

int LocalYear(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return local.tm_year + 1900;
}

// The first two digits of the current year in the local time zone at `now`, written into `out`;
// `zoneAsked` tells whether the answer needed the time zone.
std::string_view CenturyAt(std::time_t now, char (&out)[16], bool& zoneAsked) {
  using namespace std::chrono;
  const year_month_day utc{floor<days>(system_clock::from_time_t(now))};
  int year = static_cast<int>(utc.year());
  // Time zones are less than a day from UTC, so the local year can have another century only on
  // 31 December of a year ending in 99 or 1 January of one ending in 00; only then is the zone
  // asked, which costs more than the rest of an RMC decoding.
  zoneAsked = (year % 100 == 99 && utc.month() == December && utc.day() == day{31}) ||
              (year % 100 == 0 && utc.month() == January && utc.day() == day{1});
  if (zoneAsked) year = LocalYear(now);
  const auto end = std::to_chars(out, out + sizeof out, year).ptr;
  return std::string_view(out, std::min<size_t>(2, static_cast<size_t>(end - out)));
}

// The first two digits of the current year in the local time zone, written into `out`.
std::string_view CurrentCentury(char (&out)[16]) {
  bool zoneAsked = false;
  return CenturyAt(std::time(nullptr), out, zoneAsked);  // seconds suffice, and cost far less
}

// The century of CurrentCentury as a number (20 for 2026), or -1 where it has not two digits.
// Worked out once a UTC day per thread: only where the zone was asked can it change within one.
int CurrentCenturyNumber() {
  constexpr std::time_t kDay = 86400;
  thread_local std::time_t cachedDay = -1;
  thread_local int cachedCentury = -1;
  const std::time_t now = std::time(nullptr);
  const std::time_t day = now >= 0 ? now / kDay : -1;
  if (day >= 0 && day == cachedDay) return cachedCentury;
  char digits[16];
  bool zoneAsked = false;
  const std::string_view century = CenturyAt(now, digits, zoneAsked);
  const int number = century.size() == 2 && century[0] >= '0' && century[0] <= '9' &&
                             century[1] >= '0' && century[1] <= '9'
                         ? (century[0] - '0') * 10 + (century[1] - '0')
                         : -1;
  cachedDay = zoneAsked ? -1 : day;
  cachedCentury = number;
  return number;
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysIn(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Reads YYYY-MM-DD and hh:mm:ss with an optional decimal fraction of seconds as a UTC point in
// time. The components are checked in reading order, the day against its month last.
class DateTimeReader {
 public:
  DateTimeReader(std::string_view date, std::string_view time) : date_(date), time_(time) {}

  errors::Result<std::chrono::system_clock::time_point> Read() {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::string_view d = date_;
    if (!ReadDigits(d, 4, year)) return SyntaxError("year");
    if (!ReadLiteral(d, '-') || !ReadDigits(d, 2, month)) return SyntaxError("month");
    if (month < 1 || month > 12) return RangeError("month");
    if (!ReadLiteral(d, '-') || !ReadDigits(d, 2, day) || !d.empty()) return SyntaxError("day");
    std::string_view t = time_;
    if (!ReadDigits(t, 2, hour)) return SyntaxError("hour");
    if (hour > 23) return RangeError("hour");
    if (!ReadLiteral(t, ':') || !ReadDigits(t, 2, minute)) return SyntaxError("minute");
    if (minute > 59) return RangeError("minute");
    if (!ReadLiteral(t, ':') || !ReadDigits(t, 2, second)) return SyntaxError("second");
    if (second > 59) return RangeError("second");
    long long nanos = 0;
    if (ReadLiteral(t, '.')) {
      if (t.empty()) return SyntaxError("fraction");
      // Nanosecond resolution: digits beyond the ninth are read and dropped.
      long long scale = 100'000'000;
      for (char c : t) {
        if (c < '0' || c > '9') return SyntaxError("fraction");
        nanos += (c - '0') * scale;
        scale /= 10;
      }
    } else if (!t.empty()) {
      return SyntaxError("end");
    }
    if (day < 1 || day > DaysIn(month, year)) return RangeError("day");
    using namespace std::chrono;
    const sys_days days{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                        std::chrono::day{static_cast<unsigned>(day)}};
    return time_point_cast<system_clock::duration>(days + hours{hour} + minutes{minute} +
                                                   seconds{second} + nanoseconds{nanos});
  }

 private:
  static bool ReadDigits(std::string_view& s, size_t n, int& out) {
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

  static bool ReadLiteral(std::string_view& s, char c) {
    if (s.empty() || s.front() != c) return false;
    s.remove_prefix(1);
    return true;
  }

  errors::Error RangeError(std::string_view what) const {
    return errors::Error(
        Concat("", {"parsing time \"", date_, " ", time_, "\": ", what, " out of range"}));
  }
  errors::Error SyntaxError(std::string_view what) const {
    return errors::Error(Concat(
        "", {"parsing time \"", date_, " ", time_, "\" as \"YYYY-MM-DD hh:mm:ss\": bad ", what}));
  }

  std::string_view date_;
  std::string_view time_;
};

// The common case of ParseDateTimeIso8601Zulu read directly: a date of six digits and a time of
// six digits with an optional fraction of digits, every component in range. Anything else is
// left to the reading of the ISO texts, which also words every error.
std::optional<std::chrono::system_clock::time_point> ReadPlainDateTime(std::string_view date,
                                                                       std::string_view time) {
  auto allDigits = [](std::string_view s) {
    for (char c : s) {
      if (c < '0' || c > '9') return false;
    }
    return true;
  };
  auto two = [](std::string_view s, size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); };
  if (date.size() != 6 || time.size() < 6 || !allDigits(date) || !allDigits(time.substr(0, 6))) {
    return std::nullopt;
  }
  std::string_view fraction;
  if (time.size() > 6) {
    if (time[6] != '.') return std::nullopt;
    fraction = time.substr(7);
    if (!allDigits(fraction)) return std::nullopt;
  }
  int millis = 0;  // the first three fraction digits, as the ISO time text keeps them
  for (size_t k = 0; k < 3; ++k)
    millis = millis * 10 + (k < fraction.size() ? fraction[k] - '0' : 0);
  return PlainDateTime(two(date, 0), two(date, 2), two(date, 4), two(time, 0), two(time, 2),
                       two(time, 4), millis);
}

}  // namespace

std::string Concat(std::string_view separator, std::initializer_list<std::string_view> parts) {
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

std::string PadRightSide(std::string str, std::string_view item, int count) {
  for (int k = 0; k < count; ++k) str.append(item);
  return str;
}

double RoundToThreeDecimals(double f) { return std::round(f * 1000) / 1000; }

ShortText& ShortText::AnyZeroPadded(int value, int width) {
  char digits[16];
  const unsigned magnitude = value < 0 ? 0U - static_cast<unsigned>(value) : value;
  char* const end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
  const int length = static_cast<int>(end - digits) + (value < 0 ? 1 : 0);
  if (size_ + static_cast<size_t>(std::max(length, width)) > sizeof text_) return *this;
  if (value < 0) text_[size_++] = '-';
  for (int k = length; k < width; ++k) text_[size_++] = '0';
  for (const char* p = digits; p != end; ++p) text_[size_++] = *p;
  return *this;
}

void AppendZeroPadded(std::string& out, int value, int width) {
  out.append(ShortText().ZeroPadded(value, width).View());
}

errors::Result<std::string> ParseDateTime(std::string_view date) {
  if (date.size() != 6) {
    return errors::Error(
        Concat("", {"cannot parse date string [", date, "] because the length is not 6"}));
  }
  char digits[16];
  std::string out(CurrentCentury(digits));
  out.append(date.substr(4, 2)).append(1, '-').append(date.substr(2, 2)).append(1, '-');
  out.append(date.substr(0, 2));
  return out;
}

errors::Result<std::string> ParseTimeIso(std::string_view timeFromNMEA) {
  const size_t point = timeFromNMEA.find('.');
  const std::string_view first = timeFromNMEA.substr(0, point);
  if (first.size() != 6) {
    if (point == std::string_view::npos) {
      return errors::Error(Concat("", {"cannot parse time ", timeFromNMEA}));
    }
    char length[24];
    const auto end = std::to_chars(length, length + sizeof length, first.size()).ptr;
    return errors::Error(Concat(
        "", {"cannot parse time [", timeFromNMEA, "]: length of first part must be 6 but is [",
             std::string_view(length, end - length), "]"}));
  }
  // The fraction is the second part only: a further point ends it. Three characters are kept,
  // padded with zeros on the right.
  std::string_view fraction;
  if (point != std::string_view::npos) {
    fraction = timeFromNMEA.substr(point + 1);
    fraction = fraction.substr(0, std::min<size_t>(3, fraction.find('.')));
  }
  std::string out(first.substr(0, 2));
  out.append(1, ':').append(first.substr(2, 2)).append(1, ':').append(first.substr(4, 2));
  out.append(1, '.').append(fraction);
  return PadRightSide(std::move(out), "0", 3 - static_cast<int>(fraction.size()));
}

std::optional<std::chrono::system_clock::time_point> PlainDateTime(int day, int month, int yy,
                                                                   int hour, int minute, int second,
                                                                   int millis) {
  const int century = CurrentCenturyNumber();
  if (century < 0) return std::nullopt;
  const int year = century * 100 + yy;
  if (month < 1 || month > 12 || day < 1 || day > DaysIn(month, year) || hour > 23 || minute > 59 ||
      second > 59) {
    return std::nullopt;
  }
  using namespace std::chrono;
  return sys_days{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                  std::chrono::day{static_cast<unsigned>(day)}} +
         hours{hour} + minutes{minute} + seconds{second} + milliseconds{millis};
}

errors::Result<std::chrono::system_clock::time_point> ParseDateTimeIso8601Zulu(
    std::string_view date, std::string_view timeFromNMEA) {
  if (const auto plain = ReadPlainDateTime(date, timeFromNMEA)) return *plain;
  auto isoDate = ParseDateTime(date);
  if (!isoDate) return std::move(isoDate).error();
  auto isoTime = ParseTimeIso(timeFromNMEA);
  if (!isoTime) return std::move(isoTime).error();
  return ReadDateTime(*isoDate, *isoTime);
}

errors::Result<std::chrono::system_clock::time_point> ReadDateTime(std::string_view isoDate,
                                                                   std::string_view isoTime) {
  return DateTimeReader(isoDate, isoTime).Read();
}

}  // namespace position::nmea
