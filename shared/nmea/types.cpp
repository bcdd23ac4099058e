#include "shared/nmea/types.h"

#include <charconv>
#include <cmath>

#include "shared/nmea/utils.h"
#include "shared/stringutil/unicode_space.h"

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

// Two characters as a decimal integer: two digits directly, anything else (a sign and a digit
// included) as ParseDecimalInt reads it.
std::optional<std::int64_t> TwoCharacterInt(std::string_view s) {
  if (IsDigit(s[0]) && IsDigit(s[1])) return TwoDigits(s);
  return ParseDecimalInt(s);
}

// Degrees signed by the direction letter: N and E positive, S and W negative, others refused.
std::optional<double> WithDirection(double degrees, std::string_view direction) {
  if (direction == "N" || direction == "E") return degrees;
  if (direction == "S" || direction == "W") return -degrees;
  return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> ParseDecimalInt(std::string_view s) {
  size_t k = 0;
  bool negative = false;
  if (k < s.size() && (s[k] == '+' || s[k] == '-')) negative = s[k++] == '-';
  if (k == s.size()) return std::nullopt;
  if (s.size() - k <= 18) {  // cannot overflow
    std::int64_t value = 0;
    for (; k < s.size(); ++k) {
      if (!IsDigit(s[k])) return std::nullopt;
      value = value * 10 + (s[k] - '0');
    }
    return negative ? -value : value;
  }
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t value = 0;
  for (; k < s.size(); ++k) {
    if (!IsDigit(s[k]) || __builtin_mul_overflow(value, 10, &value) ||
        __builtin_add_overflow(value, static_cast<unsigned>(s[k] - '0'), &value) || value > limit) {
      return std::nullopt;
    }
  }
  return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

NumberError ParseAnyDecimalFloat(std::string_view s, double& out) {
  // Check the notation first: from_chars would also take "inf", "nan" and a bare "1e". Collect the
  // significant digits on the way, for the exact fast path below (past 19 digits the unsigned
  // mantissa wraps, and the slow path is taken).
  const char* p = s.data();
  const char* const end = p + s.size();
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const char* const mantissaStart = p;
  std::uint64_t mantissa = 0;
  while (p != end && *p == '0') ++p;
  const char* const integerStart = p;
  for (; p != end && IsDigit(*p); ++p) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
  const long long integerMagnitude = p - integerStart;  // significant integer digits
  long long leadingZeros = 0;  // zeros after the point before the first significant digit
  long long fractionDigits = 0;
  bool anyDigit = p != mantissaStart;
  if (p != end && *p == '.') {
    const char* const fractionStart = ++p;
    if (integerMagnitude == 0) {
      while (p != end && *p == '0') ++p;
      leadingZeros = p - fractionStart;
    }
    for (; p != end && IsDigit(*p); ++p) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    fractionDigits = p - fractionStart;
    anyDigit = anyDigit || fractionDigits > 0;
  }
  if (!anyDigit) return NumberError::Syntax;
  const long long significantDigits = integerMagnitude + fractionDigits - leadingZeros;
  const long long scale = -fractionDigits;
  size_t k = static_cast<size_t>(p - s.data());
  const size_t mantissaOffset = static_cast<size_t>(mantissaStart - s.data());
  long long exponent = 0;
  if (k < s.size() && (s[k] == 'e' || s[k] == 'E')) {
    ++k;
    bool negativeExponent = false;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) negativeExponent = s[k++] == '-';
    if (k == s.size() || !IsDigit(s[k])) return NumberError::Syntax;
    for (; k < s.size() && IsDigit(s[k]); ++k) {
      if (exponent < 1'000'000) exponent = exponent * 10 + (s[k] - '0');
    }
    if (negativeExponent) exponent = -exponent;
  }
  if (k != s.size()) return NumberError::Syntax;

  // Exact fast path: a mantissa below 2^53 and a power of ten up to 10^22 are both exact doubles,
  // so one multiplication or division rounds correctly, as from_chars does.
  const long long power = scale + exponent;
  if (significantDigits <= 19 && mantissa < (1ULL << 53) && power >= -22 && power <= 22) {
    double value = static_cast<double>(mantissa);
    value = power < 0 ? value / kExactPowers[-power] : value * kExactPowers[power];
    out = negative ? -value : value;
    return NumberError::None;
  }

  const std::string_view number = s.substr(negative ? 0 : mantissaOffset);
  double value = 0;
  const auto [last, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Decimal magnitude of the number: positive means too large, otherwise it is too small for a
    // double and reads as zero.
    const long long magnitude =
        (integerMagnitude > 0 ? integerMagnitude : -leadingZeros) + exponent;
    if (magnitude > 0) return NumberError::Range;
    out = negative ? -0.0 : 0.0;
    return NumberError::None;
  }
  if (ec != std::errc() || last != number.data() + number.size()) return NumberError::Syntax;
  out = value;
  return NumberError::None;
}

std::string Time::String() const {
  std::string out;
  AppendZeroPadded(out, hour, 2);
  out.push_back(':');
  AppendZeroPadded(out, minute, 2);
  out.push_back(':');
  // "%07.4f" without the locale: four decimals, zero-padded to seven characters after any sign.
  char digits[64];
  const double seconds = second + millisecond / 1000.0;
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

std::string Time::ToZuluTime() const {
  if (FitsTwoDigits(hour) && FitsTwoDigits(minute) && FitsTwoDigits(second)) {
    // The usual time, written at once.
    const char text[9] = {
        static_cast<char>('0' + hour / 10),   static_cast<char>('0' + hour % 10),   ':',
        static_cast<char>('0' + minute / 10), static_cast<char>('0' + minute % 10), ':',
        static_cast<char>('0' + second / 10), static_cast<char>('0' + second % 10), 'Z'};
    return std::string(text, sizeof text);
  }
  return std::string(ShortText()
                         .ZeroPadded(hour, 2)
                         .Char(':')
                         .ZeroPadded(minute, 2)
                         .Char(':')
                         .ZeroPadded(second, 2)
                         .Char('Z')
                         .View());
}

std::string Date::String() const {
  return std::string(
      ShortText().ZeroPadded(dd, 2).Char('/').ZeroPadded(mm, 2).Char('/').ZeroPadded(yy, 2).View());
}

errors::Result<Time> ParseTime(std::string_view s) {
  if (const std::optional<Time> plain = ParsePlainTime(s)) return *plain;
  if (s.empty()) return Time{};
  if (!MatchesTimePattern(s)) {
    return errors::Error(Concat("", {"parse time: expected hhmmss.ss format, got '", s, "'"}));
  }
  double seconds = 0;
  ParseDecimalFloat(s.substr(4), seconds);  // two digits and a fraction: always a number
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

errors::Result<Date> ParseDate(std::string_view ddmmyy) {
  if (const std::optional<Date> plain = ParsePlainDate(ddmmyy)) return *plain;
  if (ddmmyy.empty()) return Date{};
  if (ddmmyy.size() != 6) {
    return errors::Error(Concat("", {"parse date: exptected ddmmyy format, got '", ddmmyy, "'"}));
  }
  const auto dd = TwoCharacterInt(ddmmyy.substr(0, 2));
  const auto mm = TwoCharacterInt(ddmmyy.substr(2, 2));
  const auto yy = TwoCharacterInt(ddmmyy.substr(4, 2));
  if (!dd || !mm || !yy) return errors::Error(std::string(ddmmyy));
  return Date{true, static_cast<int>(*dd), static_cast<int>(*mm), static_cast<int>(*yy)};
}

errors::Result<double> ParseLatLong(std::string_view s) {
  if (stringutil::TrimUnicodeSpace(s).empty()) {
    return errors::Error(Concat("", {"cannot parse [", s, "], no latitude or longitude"}));
  }
  auto value = ParseGPS(s);
  if (!value) return errors::Error(Concat("", {"cannot parse [", s, "], unknown format"}));
  return value;
}

errors::Result<double> ParseGPS(std::string_view s) {
  const size_t blank = s.find(' ');
  if (blank == std::string_view::npos || s.find(' ', blank + 1) != std::string_view::npos) {
    return errors::Error(Concat("", {"invalid format: ", s}));
  }
  const std::string_view number = s.substr(0, blank);
  const std::string_view direction = s.substr(blank + 1);
  double value = 0;
  switch (ParseDecimalFloat(number, value)) {
    case NumberError::None:
      break;
    case NumberError::Syntax:
      return errors::Error(Concat("", {"parse error: parsing \"", number, "\": invalid syntax"}));
    case NumberError::Range:
      return errors::Error(
          Concat("", {"parse error: parsing \"", number, "\": value out of range"}));
  }
  const auto signedDegrees = WithDirection(DecimalDegrees(value), direction);
  if (!signedDegrees) return errors::Error(Concat("", {"invalid direction [", direction, "]"}));
  return *signedDegrees;
}

namespace {

bool IsLetterOf(std::string_view direction, Axis axis) {
  return axis == Axis::Latitude ? direction == "N" || direction == "S"
                                : direction == "E" || direction == "W";
}

}  // namespace

errors::Result<double> ParseLatLongParts(std::string_view number, std::string_view direction,
                                         Axis axis) {
  if (const std::optional<double> plain = ParsePlainLatLong(number, direction, axis)) {
    return *plain;
  }
  // Everything else takes the joined text's own path.
  const bool letterOfAxis = IsLetterOf(direction, axis);
  const std::string joined = Concat(" ", {number, direction});
  auto parsed = ParseLatLong(joined);
  // A letter of the other axis would put, say, 120 degrees east into a latitude.
  if (parsed && !letterOfAxis) {
    return errors::Error(Concat("", {"cannot parse [", joined, "], unknown format"}));
  }
  return parsed;
}

}  // namespace position::nmea
