/*
 * Parses NMEA number, time, date and coordinate fields, and formats times and dates as text.
 * parseDecimalInt and parseDecimalFloat wrap std::from_chars with stricter notation checks.
 * ParseGPS uses the float reader to turn a "ddmm.mmmm D" string into signed decimal degrees, and
 * ParseLatLong puts an empty-field check in front of it. ParseTime and ParseDate return a
 * default-constructed value for an empty field and an error for a field of the wrong shape, while
 * the String methods build their text with appendZeroPadded.
 */
#include "position/internal/hal/ccutcpclient/nmea/types.h"

#include <charconv>
#include <cmath>

#include "position/internal/hal/ccutcpclient/nmea/utils.h"

namespace nmea {

namespace {

// ASCII digits only, whatever the locale, unlike std::isdigit.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Six digits, optionally followed by a point and any number of digits, nothing else.
bool matchesTimePattern(std::string_view s) {
  if (s.size() < 6) return false;
  for (size_t k = 0; k < 6; ++k) {
    if (!isDigit(s[k])) return false;
  }
  if (s.size() == 6) return true;
  // A point with no digits after it, as in "123519.", still matches, because the loop below then
  // runs zero times.
  if (s[6] != '.') return false;
  for (size_t k = 7; k < s.size(); ++k) {
    if (!isDigit(s[k])) return false;
  }
  return true;
}

// Assumes s holds at least two digits, which matchesTimePattern has already checked; "35" gives
// 35.
int twoDigits(std::string_view s) { return (s[0] - '0') * 10 + (s[1] - '0'); }

}  // namespace

// Empty input, a value beyond int64 and any character after the digits all give nullopt; "+12"
// gives 12, while "+-1" and "12a" are rejected.
std::optional<std::int64_t> parseDecimalInt(std::string_view s) {
  // from_chars takes a leading minus but no plus; a plus must not be followed by another sign.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (s.empty() || !isDigit(s.front())) return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // result_out_of_range and a partial read both fail, so "12 " is not a number.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Accepts an optional sign, digits with an optional fraction and an optional exponent, and nothing
// else; out is written only when None is returned, and a value too small for a double becomes a
// zero that keeps the sign.
NumberError parseDecimalFloat(std::string_view s, double& out) {
  // Check the notation first: from_chars would also take "inf", "nan" and a bare "1e".
  size_t k = 0;
  bool negative = false;
  // The sign is only stepped over here; mantissa marks the first character after it.
  if (k < s.size() && (s[k] == '+' || s[k] == '-')) negative = s[k++] == '-';
  const size_t mantissa = k;
  // significantIntegerDigits counts integer digits from the first non-zero one; leadingZeros
  // counts fraction zeros before the first non-zero digit when the integer part is all zeros, so
  // "0.00012" gives 1 integer digit, 0 significant and 3 leading zeros.
  size_t integerDigits = 0, significantIntegerDigits = 0, fractionDigits = 0, leadingZeros = 0;
  bool seenNonZero = false;
  for (; k < s.size() && isDigit(s[k]); ++k) {
    ++integerDigits;
    seenNonZero = seenNonZero || s[k] != '0';
    if (seenNonZero) ++significantIntegerDigits;
  }
  if (k < s.size() && s[k] == '.') {
    for (++k; k < s.size() && isDigit(s[k]); ++k) {
      ++fractionDigits;
      if (!seenNonZero && s[k] == '0') ++leadingZeros;
      seenNonZero = seenNonZero || s[k] != '0';
    }
  }
  // Inputs such as ".", "-" or "e5" have no mantissa digit and are a syntax error.
  if (integerDigits + fractionDigits == 0) return NumberError::Syntax;
  long long exponent = 0;
  if (k < s.size() && (s[k] == 'e' || s[k] == 'E')) {
    ++k;
    bool negativeExponent = false;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) negativeExponent = s[k++] == '-';
    if (k == s.size() || !isDigit(s[k])) return NumberError::Syntax;
    for (; k < s.size() && isDigit(s[k]); ++k) {
      // Digits after the exponent reaches a million are still consumed but no longer added, which
      // keeps exponent bounded while it stays clearly above any double's range.
      if (exponent < 1'000'000) exponent = exponent * 10 + (s[k] - '0');
    }
    if (negativeExponent) exponent = -exponent;
  }
  // Any leftover character, such as the space in "1.5 " or the "x" in "1.5x", is a syntax error.
  if (k != s.size()) return NumberError::Syntax;

  // from_chars accepts a leading minus but no plus, so a plus is skipped by starting at mantissa,
  // while a minus is kept by starting at 0.
  const std::string_view number = s.substr(negative ? 0 : mantissa);
  double value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Decimal magnitude of the number: positive means too large, otherwise it is too small
    // for a double and reads as zero.
    const long long magnitude =
        (significantIntegerDigits > 0 ? static_cast<long long>(significantIntegerDigits)
                                      : -static_cast<long long>(leadingZeros)) +
        exponent;
    // For "1e400" the magnitude is 1 + 400 = 401, a range error; for "0.001e-400" it is -2 - 400 =
    // -402, so the result is zero.
    if (magnitude > 0) return NumberError::Range;
    out = negative ? -0.0 : 0.0;
    return NumberError::None;
  }
  if (ec != std::errc() || end != number.data() + number.size()) return NumberError::Syntax;
  out = value;
  return NumberError::None;
}

// Hour 9, Minute 5, Second 7, Millisecond 250 gives seconds 7.25, digits "7.2500" of length 6, one
// padding zero, and "09:05:07.2500".
std::string Time::String() const {
  std::string out;
  appendZeroPadded(out, Hour, 2);
  out.push_back(':');
  appendZeroPadded(out, Minute, 2);
  out.push_back(':');
  // "%07.4f" without the locale: four decimals, zero-padded to seven characters after any sign.
  char digits[64];
  const double seconds = Second + Millisecond / 1000.0;
  char* end =
      std::to_chars(digits, digits + sizeof digits, std::fabs(seconds), std::chars_format::fixed, 4)
          .ptr;
  const bool negative = std::signbit(seconds);
  // As with the printf width, the sign counts toward the seven characters, so -1.5 gives "-1.5000"
  // with no padding.
  const size_t length = static_cast<size_t>(end - digits) + (negative ? 1 : 0);
  if (negative) out.push_back('-');
  if (length < 7) out.append(7 - length, '0');
  out.append(digits, end);
  return out;
}

// Milliseconds are left out: Hour 9, Minute 5, Second 7 gives "09:05:07Z".
std::string Time::ToZuluTime() const {
  std::string out;
  out.reserve(9);
  appendZeroPadded(out, Hour, 2);
  out.push_back(':');
  appendZeroPadded(out, Minute, 2);
  out.push_back(':');
  appendZeroPadded(out, Second, 2);
  out.push_back('Z');
  return out;
}

// Day first, then month and year, each zero-padded to two digits and joined with slashes;
// appendZeroPadded never truncates, so a field of 100 or more is printed in full.
std::string Date::String() const {
  std::string out;
  appendZeroPadded(out, DD, 2);
  out.push_back('/');
  appendZeroPadded(out, MM, 2);
  out.push_back('/');
  appendZeroPadded(out, YY, 2);
  return out;
}

// An empty field is not an error and yields a default-constructed Time.
errors::Result<Time> ParseTime(std::string_view s) {
  if (s.empty()) return Time{};
  if (!matchesTimePattern(s)) {
    return errors::Error(concat("", {"parse time: expected hhmmss.ss format, got '", s, "'"}));
  }
  double seconds = 0;
  // Seconds are read from offset 4, so "123519.25" gives 19.25, which splits into Second 19 and
  // Millisecond 250; the pattern check guarantees digits there, so the from_chars result is not
  // inspected.
  const std::string_view rest = s.substr(4);
  std::from_chars(rest.data(), rest.data() + rest.size(), seconds);
  double whole = 0;
  const double fraction = std::modf(seconds, &whole);
  Time t;
  t.Valid = true;
  t.Hour = twoDigits(s.substr(0, 2));
  t.Minute = twoDigits(s.substr(2, 2));
  t.Second = static_cast<int>(whole);
  t.Millisecond = static_cast<int>(std::round(fraction * 1000));
  return t;
}

// An empty field yields a default-constructed Date; otherwise exactly six characters are required,
// each pair going through parseDecimalInt.
errors::Result<Date> ParseDate(std::string_view ddmmyy) {
  if (ddmmyy.empty()) return Date{};
  if (ddmmyy.size() != 6) {
    return errors::Error(concat("", {"parse date: exptected ddmmyy format, got '", ddmmyy, "'"}));
  }
  const auto dd = parseDecimalInt(ddmmyy.substr(0, 2));
  const auto mm = parseDecimalInt(ddmmyy.substr(2, 2));
  const auto yy = parseDecimalInt(ddmmyy.substr(4, 2));
  // The error text is the raw field alone.
  if (!dd || !mm || !yy) return errors::Error(std::string(ddmmyy));
  return Date{true, static_cast<int>(*dd), static_cast<int>(*mm), static_cast<int>(*yy)};
}

// A field that is empty after trimming gets its own message; every ParseGPS failure is reported as
// "unknown format", and its detail is not kept.
errors::Result<double> ParseLatLong(std::string_view s) {
  if (trimSpace(s).empty()) {
    return errors::Error(concat("", {"cannot parse [", s, "], no latitude or longitude"}));
  }
  auto value = ParseGPS(s);
  if (!value) return errors::Error(concat("", {"cannot parse [", s, "], unknown format"}));
  return value;
}

// Exactly one space must separate the number from the direction letter; "4807.038 N" gives degrees
// 48 and minutes 7.038, so 48 + 7.038 / 60 = 48.1173.
errors::Result<double> ParseGPS(std::string_view s) {
  const size_t blank = s.find(' ');
  if (blank == std::string_view::npos || s.find(' ', blank + 1) != std::string_view::npos) {
    return errors::Error(concat("", {"invalid format: ", s}));
  }
  const std::string_view number = s.substr(0, blank);
  const std::string_view direction = s.substr(blank + 1);
  double value = 0;
  switch (parseDecimalFloat(number, value)) {
    case NumberError::None:
      break;
    case NumberError::Syntax:
      return errors::Error(concat("", {"parse error: parsing \"", number, "\": invalid syntax"}));
    case NumberError::Range:
      return errors::Error(
          concat("", {"parse error: parsing \"", number, "\": value out of range"}));
  }
  const double degrees = std::floor(value / 100);
  const double minutes = value - degrees * 100;
  const double result = degrees + minutes / 60;
  // Directions are matched exactly and are case-sensitive; "n" is rejected.
  if (direction == "N" || direction == "E") return result;
  if (direction == "S" || direction == "W") return -result;
  return errors::Error(concat("", {"invalid direction [", direction, "]"}));
}

}  // namespace nmea
