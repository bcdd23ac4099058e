// Settings: the unit's identity, every boolean and duration the service reads, and the GNSS
// delivery period that follows from them.
#include <cstdlib>
#include <optional>

#include "pkg/env/env.h"
#include "pkg/stringutil/sprintf.h"
#include "pkg/stringutil/text_case.h"
#include "position/cmd/position-check/checks.h"
#include "position/internal/streams/gnss/gnss_stream.h"
#include "rollingstock/rollingstock.h"

namespace poscheck {
namespace {

// Returns nothing only when the variable is unset; a variable set to an empty value gives an empty
// string, which IdentityProblem reports as blank.
std::optional<std::string> Lookup(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

// The identity variable's value, or the problem with it: a blank value counts as unset.
std::optional<std::string> IdentityProblem(const char* name) {
  const auto v = Lookup(name);
  if (!v) return std::string(name) + " is not set";
  if (stringutil::TrimSpace(*v).empty()) return std::string(name) + " is blank";
  return std::nullopt;
}

}  // namespace

// %g drops trailing zeros and keeps six significant digits, so 1500 ms gives "1.5 s" and 5 s gives
// "5 s".
std::string Seconds(std::chrono::nanoseconds d) {
  const double s = std::chrono::duration<double>(d).count();
  return stringutil::Sprintf("%g s", s);
}

// Every problem is gathered before the row is built, so one failed row names every bad setting at
// once, not just the first.
Row CheckSettings(Identity& identity) {
  std::vector<std::string> problems;
  for (const char* name : {"VESK_RSU_NR", "VESK_RSU_TYPE"}) {
    if (auto p = IdentityProblem(name)) problems.push_back(*p);
  }
  // The identity is read only for a variable that passed, so a blank one leaves its field empty
  // and keeps it out of the row's fields.
  if (!IdentityProblem("VESK_RSU_NR")) identity.rsu = rollingstock::GetRollingStockNumber();
  if (!IdentityProblem("VESK_RSU_TYPE")) identity.type = rollingstock::GetRollingStockRsuType();

  // An unset boolean is skipped and the service's default applies; LOG_JSON is only checked for a
  // valid value and sets nothing in the identity.
  for (const char* name : {"LOG_JSON", "DISABLE_CCUCLIENT", "DISABLE_FLIRTTCMSCLIENT"}) {
    const auto v = Lookup(name);
    if (!v) continue;
    const std::optional<bool> b = env::ParseBool(*v);
    if (!b) {
      problems.push_back(std::string(name) + " is \"" + *v +
                         "\", not one of YES, NO, TRUE, FALSE, 1, 0");
      continue;
    }
    if (std::string_view(name) == "DISABLE_CCUCLIENT") identity.ccuDisabled = *b;
    if (std::string_view(name) == "DISABLE_FLIRTTCMSCLIENT") identity.tcmsDisabled = *b;
  }

  // An error means the value is set but unreadable; success with no value means unset, and the
  // period then follows from the unit type.
  const auto period = env::GetEnvDuration("GNSS_THROTTLING_PERIOD");
  if (!period) {
    problems.push_back("GNSS_THROTTLING_PERIOD is not a duration such as 3s or 500ms (" +
                       period.error().Text() + ")");
  }

  if (!problems.empty()) {
    std::string reason;
    // Joins the problems with "; ", for example "VESK_RSU_NR is blank; GNSS_THROTTLING_PERIOD is
    // not a duration …".
    for (const auto& p : problems) reason += (reason.empty() ? "" : "; ") + p;
    Row row = Failed("settings", reason + ": fix the environment file");
    if (!identity.rsu.empty()) row.With("unit", identity.rsu);
    if (!identity.type.empty()) row.With("type", identity.type);
    return row;
  }

  // The period comes from the gnss library itself, so the report shows what the service would use.
  const std::chrono::nanoseconds inForce = gnss::GetThrottlePeriodForCurrentTrainType();
  const std::string why = period->has_value() ? "set by GNSS_THROTTLING_PERIOD" : "by unit type";
  Row row = Ok("settings", "unit " + identity.rsu + ", type " + identity.type +
                               ", GNSS delivery every " + Seconds(inForce) + " (" + why + ")");
  row.With("unit", identity.rsu)
      .With("type", identity.type)
      .With("deliveryPeriod", Seconds(inForce))
      .With("deliveryPeriodFrom", period->has_value() ? "GNSS_THROTTLING_PERIOD" : "type");
  if (identity.ccuDisabled) row.With("ccuClient", "disabled");
  if (identity.tcmsDisabled) row.With("tcmsClient", "disabled");
  return row;
}

}  // namespace poscheck
