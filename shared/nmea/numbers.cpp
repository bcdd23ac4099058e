#include "shared/nmea/numbers.h"

#include <charconv>

namespace position::nmea {

namespace {

bool IsDigit(char c) { return DigitValue(c) < 10; }

}  // namespace

std::optional<std::int64_t> ReadAnyInteger(std::string_view s) {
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

NumberError ReadAnyNumber(std::string_view s, double& out) {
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

}  // namespace position::nmea
