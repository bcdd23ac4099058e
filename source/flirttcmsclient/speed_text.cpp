#include "source/flirttcmsclient/speed_text.h"

#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace position::flirttcmsclient {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Digits with at most one point among them, at least one digit; returns how many characters.
std::size_t Mantissa(std::string_view s, bool hex) {
  std::size_t i = 0;
  std::size_t digits = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    if (hex ? IsHexDigit(s[i]) : IsDigit(s[i])) {
      ++digits;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  return digits > 0 ? i : 0;
}

// An exponent letter, an optional sign and decimal digits, filling all of `s`.
bool Exponent(std::string_view s, char letter) {
  if (s.empty() || Lower(s[0]) != letter) return false;
  std::size_t i = 1;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i) {
    if (!IsDigit(s[i])) return false;
  }
  return true;
}

// The notations the speed may be written in; what strtof would also take (leading blanks,
// "nan(...)", a hexadecimal number without exponent, a signed nan) is refused here.
bool WellFormed(std::string_view s) {
  std::string_view body = s;
  const bool signedText = !body.empty() && (body[0] == '+' || body[0] == '-');
  if (signedText) body.remove_prefix(1);
  if (EqualIgnoringCase(body, "inf") || EqualIgnoringCase(body, "infinity")) return true;
  if (EqualIgnoringCase(body, "nan")) return !signedText;
  if (body.size() > 2 && body[0] == '0' && Lower(body[1]) == 'x') {
    body.remove_prefix(2);
    const std::size_t n = Mantissa(body, true);
    return n > 0 && Exponent(body.substr(n), 'p');
  }
  const std::size_t n = Mantissa(body, false);
  return n > 0 && (n == body.size() || Exponent(body.substr(n), 'e'));
}

locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

}  // namespace

errors::Result<double> ParseSpeed(std::string_view text) {
  const std::string s(text);
  if (!WellFormed(s)) return errors::Errorf("parsing \"%s\": invalid syntax", s.c_str());
  errno = 0;
  char* end = nullptr;
  // Rounded once, straight to single precision.
  const float value = strtof_l(s.c_str(), &end, CLocale());
  if (end != s.c_str() + s.size())
    return errors::Errorf("parsing \"%s\": invalid syntax", s.c_str());
  // Overflow gives an infinity that the text did not ask for; underflow gives zero or a
  // subnormal number, which is kept.
  if (std::isinf(value) && errno == ERANGE) {
    return errors::Errorf("parsing \"%s\": value out of range", s.c_str());
  }
  return static_cast<double>(value);
}

std::string FormatSpeed(double speed) {
  if (std::isnan(speed)) return "NaN";
  if (std::isinf(speed)) return speed > 0 ? "+Inf" : "-Inf";
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.1f", speed);
  return buf;
}

}  // namespace position::flirttcmsclient
