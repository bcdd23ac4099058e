/*
 * Renders floats and durations as log text without depending on the locale. std::to_chars supplies
 * the shortest round-trip digits, and the float form is chosen from the decimal exponent of its
 * scientific rendering. Finite values in JSON are left to jsonenc, while non-finite ones become
 * quoted names. Durations pick a unit by magnitude and scale the integer nanosecond count with
 * integer arithmetic only.
 */
#include "shared/logging/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shared/jsonenc/number.h"

namespace position::logging {
namespace {

// The decimal exponent of the shortest scientific form "d.ddde+XX".
int ScientificExponent(std::string_view scientific) {
  // A '+' sign is skipped because from_chars does not accept one. A '-' is kept and parsed, so
  // "1.5e-05" gives -5.
  const auto e = scientific.find('e');
  int exponent = 0;
  std::from_chars(scientific.data() + e + (scientific[e + 1] == '+' ? 2 : 1),
                  scientific.data() + scientific.size(), exponent);
  return exponent;
}

template <class F>
bool AppendNonFinite(std::string& out, F f) {
  if (std::isnan(f)) {
    out += "NaN";
  } else if (std::isinf(f)) {
    out += f > 0 ? "+Inf" : "-Inf";
  } else {
    return false;
  }
  return true;
}

template <class F>
void AppendText(std::string& out, F f) {
  if (AppendNonFinite(out, f)) return;
  char buf[64];
  const auto sci = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  const int exponent = ScientificExponent(std::string_view(buf, sci.ptr));
  // 123456.0 has exponent 5 and prints in fixed form as 123456, while 1000000.0 has exponent 6 and
  // stays 1e+06. Likewise 0.0001 (exponent -4) prints fixed and 0.00001 prints in scientific form.
  if (exponent < -4 || exponent >= 6) {
    out.append(buf, sci.ptr);
    return;
  }
  const auto fixed = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
  out.append(buf, fixed.ptr);
}

template <class F>
void AppendJson(std::string& out, F f) {
  // JSON has no literal for NaN or infinity, so these become strings.
  if (!std::isfinite(f)) {
    out += '"';
    AppendNonFinite(out, f);
    out += '"';
    return;
  }
  jsonenc::AppendFloat(out, f, jsonenc::LargeWholeDigits::kExact);
}

void AppendUnsigned(std::string& out, std::uint64_t value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

// `value` / 10^`digits` with the fraction's trailing zeros dropped (and the point when none is
// left).
void AppendScaled(std::string& out, std::uint64_t value, int digits) {
  std::uint64_t divisor = 1;
  // Callers pass 3, 6 or 9 digits, so the divisor is at most 10^9.
  for (int i = 0; i < digits; ++i) divisor *= 10;
  AppendUnsigned(out, value / divisor);
  std::uint64_t fraction = value % divisor;
  if (fraction == 0) return;
  // Dropping trailing zeros shortens `digits` in step. For 1500000 at 6 digits, the whole part is
  // 1 and the fraction 500000 becomes 5 with one digit, giving 1.5.
  while (fraction % 10 == 0) {
    fraction /= 10;
    --digits;
  }
  char buf[24];
  // Digits are filled from the right, so leading zeros survive: fraction 5 with 3 digits writes
  // 005, as in 1.005.
  for (int i = digits - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  out += '.';
  out.append(buf, static_cast<std::size_t>(digits));
}

}  // namespace

void AppendFloatText(std::string& out, double d) { AppendText(out, d); }
void AppendFloatText(std::string& out, float f) { AppendText(out, f); }
void AppendFloatJson(std::string& out, double d) { AppendJson(out, d); }
void AppendFloatJson(std::string& out, float f) { AppendJson(out, f); }

void AppendDurationText(std::string& out, std::chrono::nanoseconds d) {
  const std::int64_t count = d.count();
  if (count == 0) {
    out += "0s";
    return;
  }
  // The magnitude as unsigned, so that the most negative count has one too.
  std::uint64_t ns =
      count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  if (count < 0) out += '-';
  constexpr std::uint64_t kMicro = 1'000, kMilli = 1'000'000, kSecond = 1'000'000'000;
  if (ns < kMicro) {
    AppendUnsigned(out, ns);
    out += "ns";
  } else if (ns < kMilli) {
    AppendScaled(out, ns, 3);
    out += "\u00b5s";
  } else if (ns < kSecond) {
    AppendScaled(out, ns, 6);
    out += "ms";
  } else {
    // For 3723.5 s, this gives 1h, then 3723/60%60 = 2 gives 2m, and the remaining 3 s plus
    // 500000000 ns scaled at 9 digits gives 3.5s.
    const std::uint64_t totalSeconds = ns / kSecond;
    if (totalSeconds >= 3600) {
      AppendUnsigned(out, totalSeconds / 3600);
      out += 'h';
    }
    // Once the value reaches a minute, the minutes always print, even when zero: 60 s is 1m0s and
    // 3600 s is 1h0m0s.
    if (totalSeconds >= 60) {
      AppendUnsigned(out, totalSeconds / 60 % 60);
      out += 'm';
    }
    AppendScaled(out, totalSeconds % 60 * kSecond + ns % kSecond, 9);
    out += 's';
  }
}

}  // namespace position::logging
