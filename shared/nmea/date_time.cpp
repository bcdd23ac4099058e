#include "shared/nmea/date_time.h"

#include <charconv>
#include <cmath>
#include <ctime>

#include "shared/nmea/text.h"

namespace position::nmea {

namespace {

bool IsDigit(char c) { return DigitValue(c) < 10; }

// Six digits, optionally followed by a point and any number of digits, nothing else.
bool MatchesTimePattern(std::string_view s) {
  if (s.size() < 6) return false;
  for (size_t k = 0; k < 6; ++k) {
    if (!IsDigit(s[k])) return false;
  }
  if (s.size() == 6) return true;
  if (s[6] != '.') return false;
  for (size_t k = 7; k < s.size(); ++k) {
    if (!IsDigit(s[k])) return false;
  }
  return true;
}

int TwoDigits(std::string_view s) { return (s[0] - '0') * 10 + (s[1] - '0'); }

int LocalYear(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return local.tm_year + 1900;
}

// The current year in the local time zone at `now`; `zoneAsked` tells whether the answer needed
// the time zone.
int YearAt(std::time_t now, bool& zoneAsked) {
  using namespace std::chrono;
  const year_month_day utc{floor<days>(system_clock::from_time_t(now))};
  const int year = static_cast<int>(utc.year());
  // Time zones are less than a day from UTC, so the local year can have another century only on
  // 31 December of a year ending in 99 or 1 January of one ending in 00; only then is the zone
  // asked, which costs more than the rest of an RMC decoding.
  zoneAsked = (year % 100 == 99 && utc.month() == December && utc.day() == day{31}) ||
              (year % 100 == 0 && utc.month() == January && utc.day() == day{1});
  return zoneAsked ? LocalYear(now) : year;
}

// The current century as a number (20 for 2026). Worked out once a UTC day per thread: only where
// the zone was asked can it change within one.
int CurrentCenturyNumber() {
  constexpr std::time_t kDay = 86400;
  thread_local std::time_t cachedDay = -1;
  thread_local int cachedCentury = 0;
  const std::time_t now = std::time(nullptr);  // seconds suffice, and cost far less
  const std::time_t day = now >= 0 ? now / kDay : -1;
  if (day >= 0 && day == cachedDay) return cachedCentury;
  bool zoneAsked = false;
  cachedCentury = YearAt(now, zoneAsked) / 100;
  cachedDay = zoneAsked ? -1 : day;
  return cachedCentury;
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysIn(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// The refusal of a date and time with a component out of range. It quotes them as
// "YYYY-MM-DD hh:mm:ss.fff" and names the first bad component in that reading order, the day
// against its month last; a negative date component ("-5" in the field) is not two digits, a bad
// one.
[[gnu::noinline]] errors::Error DateTimeError(int century, const Date& d, const Time& t,
                                              int millis) {
  ShortText text;
  text.ZeroPadded(century, 2).ZeroPadded(d.yy, 2).Char('-').ZeroPadded(d.mm, 2).Char('-');
  text.ZeroPadded(d.dd, 2).Char(' ').ZeroPadded(t.hour, 2).Char(':').ZeroPadded(t.minute, 2);
  text.Char(':').ZeroPadded(t.second, 2).Char('.').ZeroPadded(millis, 3);
  const std::string_view quoted = text.View();
  auto bad = [&](std::string_view what) {
    return errors::Error(
        Concat("", {"parsing time \"", quoted, "\" as \"YYYY-MM-DD hh:mm:ss\": bad ", what}));
  };
  auto outOfRange = [&](std::string_view what) {
    return errors::Error(Concat("", {"parsing time \"", quoted, "\": ", what, " out of range"}));
  };
  if (d.yy < 0) return bad("year");
  if (d.mm < 0) return bad("month");
  if (d.mm < 1 || d.mm > 12) return outOfRange("month");
  if (d.dd < 0) return bad("day");
  if (t.hour > 23) return outOfRange("hour");
  if (t.minute > 59) return outOfRange("minute");
  if (t.second > 59) return outOfRange("second");
  return outOfRange("day");
}

}  // namespace

std::string Time::ToZuluTime() const {
  return std::string(ShortText()
                         .ZeroPadded(hour, 2)
                         .Char(':')
                         .ZeroPadded(minute, 2)
                         .Char(':')
                         .ZeroPadded(second, 2)
                         .Char('Z')
                         .View());
}

errors::Result<Time> ReadAnyTime(std::string_view s) {
  if (s.empty()) return Time{};
  if (!MatchesTimePattern(s)) {
    return errors::Error(Concat("", {"parse time: expected hhmmss.ss format, got '", s, "'"}));
  }
  double seconds = 0;
  ReadNumber(s.substr(4), seconds);  // two digits and a fraction: always a number
  double whole = 0;
  const double fraction = std::modf(seconds, &whole);
  Time t;
  t.valid = true;
  t.hour = TwoDigits(s.substr(0, 2));
  t.minute = TwoDigits(s.substr(2, 2));
  t.second = static_cast<int>(whole);
  t.millisecond = static_cast<int>(std::round(fraction * 1000));
  return t;
}

errors::Result<Date> ReadAnyDate(std::string_view s) {
  if (s.empty()) return Date{};
  if (s.size() != 6) {
    return errors::Error(Concat("", {"parse date: exptected ddmmyy format, got '", s, "'"}));
  }
  // Each pair may be a sign and a digit.
  const auto dd = ReadInteger(s.substr(0, 2));
  const auto mm = ReadInteger(s.substr(2, 2));
  const auto yy = ReadInteger(s.substr(4, 2));
  if (!dd || !mm || !yy) return errors::Error(std::string(s));
  return Date{true, static_cast<int>(*dd), static_cast<int>(*mm), static_cast<int>(*yy)};
}

errors::Result<std::chrono::system_clock::time_point> DateTimeOf(const Date& d, const Time& t,
                                                                 int millis) {
  const int century = CurrentCenturyNumber();
  const int year = century * 100 + d.yy;
  if (d.yy < 0 || d.mm < 1 || d.mm > 12 || d.dd < 1 || d.dd > DaysIn(d.mm, year) || t.hour > 23 ||
      t.minute > 59 || t.second > 59) {
    return DateTimeError(century, d, t, millis);
  }
  using namespace std::chrono;
  const sys_days day{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(d.mm)} /
                     std::chrono::day{static_cast<unsigned>(d.dd)}};
  return system_clock::time_point(day + hours{t.hour} + minutes{t.minute} + seconds{t.second} +
                                  milliseconds{millis});
}

std::string CurrentCentury() {
  return std::string(ShortText().ZeroPadded(CurrentCenturyNumber(), 2).View());
}

}  // namespace position::nmea
