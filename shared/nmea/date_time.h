// The time of day and the date of NMEA fields, their readers, and the UTC point in time of an
// RMC's date and time.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "shared/errors/result.h"
#include "shared/nmea/numbers.h"

namespace position::nmea {

// A time of day as sent; no range is enforced on any part. `valid` is false for an empty field.
struct Time {
  bool valid = false;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;

  // hh:mm:ssZ, milliseconds dropped ("12:05:07Z").
  std::string ToZuluTime() const;
};

// A calendar date as sent, the year without century; no range is enforced. `valid` is false for
// an empty field.
struct Date {
  bool valid = false;
  int dd = 0;
  int mm = 0;
  int yy = 0;
};

// The out-of-line part of ReadTime.
[[gnu::noinline]] errors::Result<Time> ReadAnyTime(std::string_view s);

// hhmmss with an optional fraction of seconds, rounded to milliseconds. The usual form, six digits
// and up to three fraction digits, is read inline.
inline errors::Result<Time> ReadTime(std::string_view s) {
  if (s.size() >= 6 && s.size() <= 10 && (s.size() == 6 || s[6] == '.')) {
    const unsigned h1 = DigitValue(s[0]), h2 = DigitValue(s[1]), m1 = DigitValue(s[2]),
                   m2 = DigitValue(s[3]), s1 = DigitValue(s[4]), s2 = DigitValue(s[5]);
    // Up to three fraction digits are the milliseconds exactly.
    static constexpr unsigned kPlace[] = {100, 10, 1};
    unsigned millis = 0;
    bool digits = h1 < 10 && h2 < 10 && m1 < 10 && m2 < 10 && s1 < 10 && s2 < 10;
    for (size_t k = 7; k < s.size(); ++k) {
      const unsigned d = DigitValue(s[k]);
      digits = digits && d < 10;
      millis += d * kPlace[k - 7];
    }
    if (digits) {
      return Time{true, static_cast<int>(h1 * 10 + h2), static_cast<int>(m1 * 10 + m2),
                  static_cast<int>(s1 * 10 + s2), static_cast<int>(millis)};
    }
  }
  return ReadAnyTime(s);
}

// The out-of-line part of ReadDate.
[[gnu::noinline]] errors::Result<Date> ReadAnyDate(std::string_view s);

// ddmmyy. Six digits are read inline; each pair may also be a sign and a digit.
inline errors::Result<Date> ReadDate(std::string_view s) {
  if (s.size() == 6) {
    const unsigned d1 = DigitValue(s[0]), d2 = DigitValue(s[1]), m1 = DigitValue(s[2]),
                   m2 = DigitValue(s[3]), y1 = DigitValue(s[4]), y2 = DigitValue(s[5]);
    if (d1 < 10 && d2 < 10 && m1 < 10 && m2 < 10 && y1 < 10 && y2 < 10) {
      return Date{true, static_cast<int>(d1 * 10 + d2), static_cast<int>(m1 * 10 + m2),
                  static_cast<int>(y1 * 10 + y2)};
    }
  }
  return ReadAnyDate(s);
}

// The UTC point in time of an RMC's date and time, `millis` (0 to 999) replacing the time's
// milliseconds; the century is that of the current year of the local clock. A component out of
// range is refused with an error that quotes the date and time as "YYYY-MM-DD hh:mm:ss.fff".
errors::Result<std::chrono::system_clock::time_point> DateTimeOf(const Date& date, const Time& time,
                                                                 int millis);

// The first two digits of the current year in the local time zone ("20" in 2026).
std::string CurrentCentury();

}  // namespace position::nmea
