#include "shared/jsonenc/number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace position::jsonenc {
namespace {

// Below this magnitude every integer has a value of type F, and a whole value's decimal digits are
// its shortest form.
template <class F>
constexpr F kEveryIntegerBelow = static_cast<F>(std::uint64_t{1} << std::numeric_limits<F>::digits);

// The shortest round-trip digits of `v` in scientific form, split up: "-1.5e-07" gives the sign,
// the digits "15" and the exponent -7.
struct Scientific {
  char buf[64];
  const char* mantissa;     // after the sign: d[.ddd]
  const char* mantissaEnd;  // at the 'e'
  char exponentSign;        // '+' or '-'
  const char* exponent;     // its digits without leading zeros (at least one)
  const char* end;
};

template <class F>
void ToScientific(Scientific& s, F v) {
  s.end = std::to_chars(s.buf, s.buf + sizeof s.buf, v, std::chars_format::scientific).ptr;
  s.mantissa = s.buf[0] == '-' ? s.buf + 1 : s.buf;
  s.mantissaEnd = std::find(s.mantissa, s.end, 'e');
  s.exponentSign = s.mantissaEnd[1];
  s.exponent = s.mantissaEnd + 2;
  while (s.exponent + 1 < s.end && *s.exponent == '0') ++s.exponent;
}

// [-]d[.ddd]e(+|-)x: the exponent form.
template <class F>
void AppendExponentForm(std::string& out, F v) {
  Scientific s;
  ToScientific(s, v);
  if (std::signbit(v)) out += '-';
  out.append(s.mantissa, s.mantissaEnd);
  out += 'e';
  out += s.exponentSign;
  out.append(s.exponent, s.end);
}

// A whole value's shortest digits followed by as many zeros as its exponent asks for. (A whole
// value's shortest digits never reach past the point.)
template <class F>
void AppendShortestWhole(std::string& out, F v) {
  Scientific s;
  ToScientific(s, v);
  if (std::signbit(v)) out += '-';
  int digits = 0;
  for (const char* q = s.mantissa; q < s.mantissaEnd; ++q) {
    if (*q == '.') continue;
    out += *q;
    ++digits;
  }
  int exponent = 0;
  std::from_chars(s.exponent, s.end, exponent);
  if (exponent >= digits) out.append(static_cast<std::size_t>(exponent - (digits - 1)), '0');
}

template <class F>
void AppendFloatOf(std::string& out, F v, LargeWholeDigits large) {
  if (v == 0) {
    // The sign of a negative zero is kept: "0" would read back as a different value.
    out += std::signbit(v) ? "-0" : "0";
    return;
  }
  const F a = std::fabs(v);
  if (a < F(1e-6) || a >= F(1e21)) {
    AppendExponentForm(out, v);
    return;
  }
  if (a < kEveryIntegerBelow<F> && v == std::trunc(v)) {
    AppendInt(out, static_cast<std::int64_t>(v));
    return;
  }
  if (a >= kEveryIntegerBelow<F> && large == LargeWholeDigits::kShortest) {
    AppendShortestWhole(out, v);
    return;
  }
  // The shortest digits in plain notation; for a large whole value every digit of the exact
  // value, as no shorter plain text is closer.
  char buf[64];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr);
}

}  // namespace

void AppendInt(std::string& out, std::int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void AppendFloat(std::string& out, double v, LargeWholeDigits large) {
  AppendFloatOf(out, v, large);
}

void AppendFloat(std::string& out, float v, LargeWholeDigits large) {
  AppendFloatOf(out, v, large);
}

}  // namespace position::jsonenc
