/*
 * Turns a metric type, unit or rate into its spool text by indexing a table with the enumerator's
 * numeric value.
 */
#include "chainmonitoring/metrics_units.h"

#include <cstddef>

namespace chainmonitoring {
namespace {

template <std::size_t N, class E>
std::string_view Lookup(const std::array<std::string_view, N>& table, E value) {
  // An index at or past N, such as a Unit cast from 12, yields the empty view.
  const auto i = static_cast<std::size_t>(value);
  return i < N ? table[i] : std::string_view{};
}

}  // namespace

std::string_view String(MetricType t) { return Lookup(metricTypeStrings, t); }
std::string_view String(Unit u) { return Lookup(unitStrings, u); }
std::string_view String(UnitRate r) { return Lookup(unitRateStrings, r); }

}  // namespace chainmonitoring
