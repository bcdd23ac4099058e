// The duration notation of settings: [-+]? then one or more <digits>[.<digits>]<unit>, or a bare 0.
#include <cstdint>
#include <limits>

#include "shared/env/env.h"
#include "shared/stringutil/quote.h"

namespace position::env {
namespace {

__extension__ typedef unsigned __int128 Wide;

// The magnitude of the most negative duration; positive ones stop one below it.
constexpr Wide kLimit = Wide{1} << 63;

struct Unit {
  std::string_view name;
  std::uint64_t nanoseconds;
};

constexpr Unit kUnits[] = {
    {"ns", 1},          {"us", 1'000},        {"\u00b5s", 1'000},  // micro sign
    {"\u03bcs", 1'000},                                            // Greek small letter mu
    {"ms", 1'000'000},  {"s", 1'000'000'000}, {"m", 60'000'000'000}, {"h", 3'600'000'000'000},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

errors::Error Invalid(std::string_view text, std::string_view why) {
  std::string message = "invalid duration " + stringutil::Quote(text);
  if (!why.empty()) message.append(": ").append(why);
  return errors::Error(std::move(message));
}

}  // namespace

errors::Result<std::chrono::nanoseconds> ParseDuration(std::string_view text) {
  std::string_view rest = text;
  bool negative = false;
  if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  if (rest == "0") return std::chrono::nanoseconds{0};
  if (rest.empty()) return Invalid(text, "");

  Wide total = 0;
  while (!rest.empty()) {
    // Whole part: digits, kept exactly until it can no longer fit.
    Wide whole = 0;
    std::size_t wholeDigits = 0;
    while (wholeDigits < rest.size() && IsDigit(rest[wholeDigits])) {
      whole = whole * 10 + static_cast<unsigned>(rest[wholeDigits] - '0');
      if (whole > kLimit) return Invalid(text, "overflow");
      ++wholeDigits;
    }
    rest.remove_prefix(wholeDigits);

    // Fraction: digits beyond what a 64-bit scale holds are below a nanosecond and are dropped.
    std::uint64_t fraction = 0;
    std::uint64_t scale = 1;
    std::size_t fractionDigits = 0;
    if (!rest.empty() && rest[0] == '.') {
      rest.remove_prefix(1);
      while (fractionDigits < rest.size() && IsDigit(rest[fractionDigits])) {
        if (scale <= std::numeric_limits<std::uint64_t>::max() / 10) {
          fraction = fraction * 10 + static_cast<unsigned>(rest[fractionDigits] - '0');
          scale *= 10;
        }
        ++fractionDigits;
      }
      rest.remove_prefix(fractionDigits);
    }
    if (wholeDigits == 0 && fractionDigits == 0) return Invalid(text, "");

    // Unit: everything up to the next digit or full stop.
    std::size_t unitLength = 0;
    while (unitLength < rest.size() && rest[unitLength] != '.' && !IsDigit(rest[unitLength])) {
      ++unitLength;
    }
    const std::string_view unitName = rest.substr(0, unitLength);
    rest.remove_prefix(unitLength);
    if (unitName.empty()) return Invalid(text, "missing unit");
    const Unit* unit = nullptr;
    for (const Unit& u : kUnits) {
      if (u.name == unitName) unit = &u;
    }
    if (unit == nullptr) return Invalid(text, "unknown unit " + stringutil::Quote(unitName));

    // Exact arithmetic; the fraction is cut to whole nanoseconds.
    const Wide value = whole * unit->nanoseconds + Wide{fraction} * unit->nanoseconds / scale;
    total += value;
    if (whole > kLimit || total > kLimit) return Invalid(text, "overflow");
  }
  if (!negative && total > kLimit - 1) return Invalid(text, "overflow");
  const auto magnitude = static_cast<std::uint64_t>(total);
  const std::int64_t count =
      negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return std::chrono::nanoseconds{count};
}

}  // namespace position::env
