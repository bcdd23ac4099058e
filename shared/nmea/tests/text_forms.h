// The text forms the decoder's tests write times and dates in, to compare them in one string:
// "hh:mm:ss.ssss" (the seconds with four decimals) and "dd/mm/yy"; and the century the decoder
// reads two-digit years in.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <ctime>
#include <string>

#include "shared/nmea/date_time.h"
#include "shared/nmea/text.h"

namespace position::nmea::testing {

// The century that dates are read in: that of the local clock's current year (20 in 2026).
inline int LocalCentury() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return (local.tm_year + 1900) / 100;
}

// hh:mm:ss.ssss, the seconds with their milliseconds ("12:05:07.2500").
inline std::string TimeText(const Time& t) {
  std::string out(
      ShortText().ZeroPadded(t.hour, 2).Char(':').ZeroPadded(t.minute, 2).Char(':').View());
  // "%07.4f" without the locale: four decimals, zero-padded to seven characters after any sign.
  char digits[64];
  const double seconds = t.second + t.millisecond / 1000.0;
  char* end =
      std::to_chars(digits, digits + sizeof digits, std::fabs(seconds), std::chars_format::fixed, 4)
          .ptr;
  const bool negative = std::signbit(seconds);
  const size_t length = static_cast<size_t>(end - digits) + (negative ? 1 : 0);
  if (negative) out.push_back('-');
  if (length < 7) out.append(7 - length, '0');
  out.append(digits, end);
  return out;
}

// dd/mm/yy ("31/12/23").
inline std::string DateText(const Date& d) {
  return std::string(ShortText()
                         .ZeroPadded(d.dd, 2)
                         .Char('/')
                         .ZeroPadded(d.mm, 2)
                         .Char('/')
                         .ZeroPadded(d.yy, 2)
                         .View());
}

}  // namespace position::nmea::testing
