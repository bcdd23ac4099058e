#include "chainmonitoring/metrics_units.h"

#include <cstddef>

namespace chainmonitoring {
namespace {

template <std::size_t N, class E>
std::string_view lookup(const std::array<std::string_view, N>& table, E value) {
  const auto i = static_cast<std::size_t>(value);
  return i < N ? table[i] : std::string_view{};
}

}  // namespace

std::string_view String(MetricType t) { return lookup(metricTypeStrings, t); }
std::string_view String(Unit u) { return lookup(unitStrings, u); }
std::string_view String(UnitRate r) { return lookup(unitRateStrings, r); }

}  // namespace chainmonitoring
