// The number readers of the decoder: decimal numbers ("4807.038", "-1.5e3") and decimal integers
// ("08", "-12"). Each has its usual case inline and the rest out of line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

namespace position::nmea {

// The value of a digit character; 10 or more for any other byte.
inline unsigned DigitValue(char c) { return static_cast<unsigned char>(c) - unsigned{'0'}; }

enum class NumberError { None, Syntax, Range };

// What a number reader may read after its text. WithinText: nothing, the text is read up to its
// end and no further. BeforeTerminator: the text is a field of a framed sentence, which is always
// followed inside the sentence by its comma or the asterisk, so a run of digits ends at the first
// byte that is no digit without a check of the end at every one. The byte read is still one of the
// caller's.
struct WithinText {};
struct BeforeTerminator {};

// Powers of ten that are exact doubles.
inline constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The out-of-line part of ReadNumber: every text that is not a plain decimal.
[[gnu::noinline]] NumberError ReadAnyNumber(std::string_view s, double& out);

// A 64-bit number in decimal notation: optional sign, digits with an optional point, optional
// exponent. Values too large for a double are a Range error; too small ones become zero. `End`
// (WithinText or BeforeTerminator) tells what may be read after `s`.
template <class End = WithinText>
inline NumberError ReadNumber(std::string_view s, double& out) {
  constexpr bool kWithinText = std::is_same_v<End, WithinText>;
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
  for (unsigned digit; (!kWithinText || p != end) && (digit = DigitValue(*p)) < 10; ++p) {
    mantissa = mantissa * 10 + digit;
  }
  auto digits = static_cast<std::size_t>(p - integerStart);
  std::size_t fractionDigits = 0;
  if (p != end && *p == '.') {
    const char* const fractionStart = ++p;
    for (unsigned digit; (!kWithinText || p != end) && (digit = DigitValue(*p)) < 10; ++p) {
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
  return ReadAnyNumber(s, out);
}

// The out-of-line part of ReadInteger.
[[gnu::noinline]] std::optional<std::int64_t> ReadAnyInteger(std::string_view s);

// A signed decimal 64-bit integer: an optional sign and digits, nothing else. One or two digits
// (satellites in use, system IDs) inline.
inline std::optional<std::int64_t> ReadInteger(std::string_view s) {
  if (!s.empty()) {
    const unsigned first = DigitValue(s[0]);
    if (s.size() == 1 && first < 10) return first;
    if (s.size() == 2 && first < 10 && DigitValue(s[1]) < 10) return first * 10 + DigitValue(s[1]);
  }
  return ReadAnyInteger(s);
}

}  // namespace position::nmea
