// The value types read from NMEA fields (optional integers and numbers, time of day, date) and
// the value parsers behind the field reader: decimal numbers, times, dates and coordinates.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "shared/errors/result.h"

namespace position::nmea {

// A decoded value together with the first error met while decoding it. Unlike errors::Result the
// value is there even when decoding failed part-way: callers log what was read.
template <class T>
struct Decoded {
  T value{};
  std::optional<errors::Error> error;
};

// An optional integer: `valid` is false and `value` 0 when the field was empty or invalid.
struct Int64 {
  std::int64_t value = 0;
  bool valid = false;
};

// An optional number, with the same rule as Int64.
struct Float64 {
  double value = 0;
  bool valid = false;
};

// A time of day as sent; no range is enforced on any part.
struct Time {
  bool valid = false;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;

  // hh:mm:ss.ssss, the seconds with their milliseconds ("12:05:07.2500").
  std::string String() const;
  // hh:mm:ssZ, milliseconds dropped ("12:05:07Z").
  std::string ToZuluTime() const;
};

// A calendar date as sent, the year without century; no range is enforced.
struct Date {
  bool valid = false;
  int dd = 0;
  int mm = 0;
  int yy = 0;

  // dd/mm/yy ("31/12/23").
  std::string String() const;
};

// hhmmss with an optional fraction; an empty text gives a Time with `valid` false.
errors::Result<Time> ParseTime(std::string_view s);

// The value of a digit character; 10 or more for any other byte.
inline unsigned DigitValue(char c) { return static_cast<unsigned char>(c) - unsigned{'0'}; }

// ParseTime's time for the usual texts, six digits with a point and at most three digits or
// without; nullopt for every other text (ParseTime reads those).
inline std::optional<Time> ParsePlainTime(std::string_view s) {
  // Six digits, then a point and up to three digits or nothing: the milliseconds are the fraction's
  // digits. Read as a number, the seconds and their fraction would round back to exactly these.
  if (s.size() < 6 || s.size() > 10 || (s.size() > 6 && s[6] != '.')) return std::nullopt;
  const unsigned h1 = DigitValue(s[0]), h2 = DigitValue(s[1]), m1 = DigitValue(s[2]),
                 m2 = DigitValue(s[3]), s1 = DigitValue(s[4]), s2 = DigitValue(s[5]);
  if (h1 > 9 || h2 > 9 || m1 > 9 || m2 > 9 || s1 > 9 || s2 > 9) return std::nullopt;
  static constexpr unsigned kPlace[] = {100, 10, 1};
  unsigned millis = 0;
  for (size_t k = 7; k < s.size(); ++k) {
    const unsigned d = DigitValue(s[k]);
    if (d > 9) return std::nullopt;
    millis += d * kPlace[k - 7];
  }
  Time t;
  t.valid = true;
  t.hour = static_cast<int>(h1 * 10 + h2);
  t.minute = static_cast<int>(m1 * 10 + m2);
  t.second = static_cast<int>(s1 * 10 + s2);
  t.millisecond = static_cast<int>(millis);
  return t;
}

// ParseDate's date for the usual text, six digits; nullopt for every other text (ParseDate reads
// those).
inline std::optional<Date> ParsePlainDate(std::string_view s) {
  if (s.size() != 6) return std::nullopt;
  const unsigned d1 = DigitValue(s[0]), d2 = DigitValue(s[1]), m1 = DigitValue(s[2]),
                 m2 = DigitValue(s[3]), y1 = DigitValue(s[4]), y2 = DigitValue(s[5]);
  if (d1 > 9 || d2 > 9 || m1 > 9 || m2 > 9 || y1 > 9 || y2 > 9) return std::nullopt;
  return Date{true, static_cast<int>(d1 * 10 + d2), static_cast<int>(m1 * 10 + m2),
              static_cast<int>(y1 * 10 + y2)};
}

// ddmmyy; an empty text gives a Date with `valid` false.
errors::Result<Date> ParseDate(std::string_view ddmmyy);

// A coordinate and its direction letter, "4807.038 N", as signed decimal degrees.
errors::Result<double> ParseLatLong(std::string_view s);

// The NMEA form ddmm.mmmm or dddmm.mmmm, a blank and N, S, E or W, as signed decimal degrees.
errors::Result<double> ParseGPS(std::string_view s);

// Which coordinate a field holds: a latitude takes only the letters N and S, a longitude only E
// and W.
enum class Axis { Latitude, Longitude };

// What a number reader may assume about the byte after its text. Bounded: nothing, the text is read
// up to its end and no further. NonDigitAfter: the byte may be read and is no digit (a field of a
// framed sentence, followed by a comma or the asterisk, or a std::string, followed by its NUL), so
// a run of digits ends at the first byte that is no digit without a check of the end at every one.
struct Bounded {};
struct NonDigitAfter {};

// ParseLatLong of `number` and `direction` joined by one blank, for a coordinate of `axis`: a
// letter of the other axis is refused with the "unknown format" error of the joined text. The
// field reader's fast form, which joins the texts only for an error message.
errors::Result<double> ParseLatLongParts(std::string_view number, std::string_view direction,
                                         Axis axis);

// ParseLatLongParts' value when it succeeds without the joined text: a letter of the axis and a
// number in decimal notation. nullopt otherwise.
template <class TextEnd = Bounded>
inline std::optional<double> ParsePlainLatLong(std::string_view number, std::string_view direction,
                                               Axis axis);

// ddmm.mmmm or dddmm.mmmm as decimal degrees.
inline double DecimalDegrees(double value) {
  const double degrees = std::floor(value / 100);
  const double minutes = value - degrees * 100;
  return degrees + minutes / 60;
}

// A signed decimal 64-bit integer: an optional sign and digits, nothing else.
std::optional<std::int64_t> ParseDecimalInt(std::string_view s);

enum class NumberError { None, Syntax, Range };

// Powers of ten that are exact doubles.
inline constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// ParseDecimalFloat of every text, the general path behind its inline first step.
[[gnu::noinline]] NumberError ParseAnyDecimalFloat(std::string_view s, double& out);

// A 64-bit number in decimal notation: optional sign, digits with an optional point, optional
// exponent. Values too large for a double are a Range error; too small ones become zero.
// TextEnd (Bounded or NonDigitAfter) tells what may be read after `s`.
template <class TextEnd = Bounded>
inline NumberError ParseDecimalFloat(std::string_view s, double& out) {
  constexpr bool kBounded = std::is_same_v<TextEnd, Bounded>;
  // Nearly every NMEA number is a plain decimal: a sign, digits, a point and digits, nothing else.
  // With at most 19 digits the integer of all digits does not wrap; below 2^53 it is an exact
  // double, and so is the power of ten up to 10^22, so one division rounds correctly, as from_chars
  // does (Clinger's fast path). Anything else takes the general path, kept out of line so that this
  // one stays small enough to be inlined.
  const char* p = s.data();
  const char* const end = p + s.size();
  const bool negative = p != end && *p == '-';
  if (p != end && (*p == '+' || *p == '-')) ++p;
  // The integer digits, then the fraction digits after a point: two tight loops, none deciding
  // at every digit whether it met the point.
  std::uint64_t mantissa = 0;
  const char* const integerStart = p;
  for (unsigned digit; (!kBounded || p != end) && (digit = DigitValue(*p)) < 10; ++p) {
    mantissa = mantissa * 10 + digit;
  }
  auto digits = static_cast<std::size_t>(p - integerStart);
  std::size_t fractionDigits = 0;
  if (p != end && *p == '.') {
    const char* const fractionStart = ++p;
    for (unsigned digit; (!kBounded || p != end) && (digit = DigitValue(*p)) < 10; ++p) {
      mantissa = mantissa * 10 + digit;
    }
    fractionDigits = static_cast<std::size_t>(p - fractionStart);
    digits += fractionDigits;
  }
  if (p == end && digits - 1 < 19 && mantissa < (std::uint64_t{1} << 53)) {
    const double value = static_cast<double>(mantissa) / kExactPowers[fractionDigits];
    out = negative ? -value : value;
    return NumberError::None;
  }
  return ParseAnyDecimalFloat(s, out);
}

template <class TextEnd>
inline std::optional<double> ParsePlainLatLong(std::string_view number, std::string_view direction,
                                               Axis axis) {
  // A number (never blank, never holding a blank) and a letter of the axis join to a text that
  // ParseLatLong reads as exactly this value.
  if (direction.size() != 1) return std::nullopt;
  const char letter = direction[0];
  const bool negative = letter == (axis == Axis::Latitude ? 'S' : 'W');
  if (!negative && letter != (axis == Axis::Latitude ? 'N' : 'E')) return std::nullopt;
  double value = 0;
  if (ParseDecimalFloat<TextEnd>(number, value) != NumberError::None) return std::nullopt;
  const double degrees = DecimalDegrees(value);
  return negative ? -degrees : degrees;
}

}  // namespace position::nmea
