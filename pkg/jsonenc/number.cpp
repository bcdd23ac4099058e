#include "pkg/jsonenc/number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace jsonenc {

void AppendInt(std::string& out, std::int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void AppendFloat(std::string& out, double v) {
  if (v == 0) {
    // The sign of a negative zero is kept: "0" would read back as a different value.
    out += std::signbit(v) ? "-0" : "0";
    return;
  }
  // Whole values below 2^53 are exact, and their decimal digits are the shortest form.
  if (std::fabs(v) < 1e15 && v == std::trunc(v)) {
    AppendInt(out, static_cast<std::int64_t>(v));
    return;
  }
  const double a = std::fabs(v);
  char buf[32];
  if (a >= 1e-6 && a < 1e15) {
    // Below 1e15 a value that is not whole has the same shortest digits in plain notation; where
    // that notation is also the shorter one, the standard form is already the one wanted. (Above,
    // the standard plain form of a whole value may show more digits than the shortest.)
    const std::string_view text(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    if (text.find('e') == std::string_view::npos) {
      out.append(text);
      return;
    }
  }
  // The shortest round-trip digits, in the form [-]d[.ddd]e(+|-)xx.
  const char* const end =
      std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
  const char* p = buf;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  const char* const ePos = std::find(p, end, 'e');
  const char expSign = ePos[1];
  const char* expDigits = ePos + 2;
  while (expDigits + 1 < end && *expDigits == '0') ++expDigits;

  if (a < 1e-6 || a >= 1e21) {
    out.append(p, ePos);
    out += 'e';
    out += expSign;
    out.append(expDigits, end);
    return;
  }

  // Plain decimal from the digits d1 d2 ... dn and the exponent: value = d1.d2...dn x 10^exp.
  char digits[24];
  int n = 0;
  for (const char* q = p; q < ePos; ++q) {
    if (*q != '.') digits[n++] = *q;
  }
  int exp = 0;
  for (const char* q = expDigits; q < end; ++q) exp = exp * 10 + (*q - '0');
  if (expSign == '-') exp = -exp;

  if (exp < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out.append(digits, static_cast<std::size_t>(n));
  } else if (exp >= n - 1) {
    out.append(digits, static_cast<std::size_t>(n));
    out.append(static_cast<std::size_t>(exp - (n - 1)), '0');
  } else {
    out.append(digits, static_cast<std::size_t>(exp + 1));
    out += '.';
    out.append(digits + exp + 1, static_cast<std::size_t>(n - exp - 1));
  }
}

}  // namespace jsonenc
