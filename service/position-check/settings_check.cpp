// Settings: the environment file read, the unit's identity, every boolean and duration the service
// reads, and the GNSS delivery period that follows from them.
#include <optional>

#include "service/position-check/checks.h"
#include "shared/stringutil/sprintf.h"
#include "shared/stringutil/text_case.h"

namespace position::poscheck {
namespace {

// The problem with an identity variable's value: a blank value counts as unset.
std::optional<std::string> IdentityProblem(const char* name,
                                           const std::optional<std::string>& value) {
  if (!value) return std::string(name) + " is not set";
  if (stringutil::TrimSpace(*value).empty()) return std::string(name) + " is blank";
  return std::nullopt;
}

}  // namespace

std::string Seconds(std::chrono::nanoseconds d) {
  const double s = std::chrono::duration<double>(d).count();
  return stringutil::Sprintf("%g s", s);
}

Row CheckSettings(const settings::Settings& settings, const settings::Environment& environment,
                  const EnvFileRead& file, Identity& identity) {
  std::vector<std::string> problems;
  const auto rsuProblem = IdentityProblem("VESK_RSU_NR", settings.rsuNumber);
  const auto typeProblem = IdentityProblem("VESK_RSU_TYPE", settings.rsuType);
  for (const auto& p : {rsuProblem, typeProblem}) {
    if (p) problems.push_back(*p);
  }
  if (!rsuProblem) identity.rsu = *settings.rsuNumber;
  if (!typeProblem) identity.type = *settings.rsuType;

  struct Boolean {
    const char* name;
    const errors::Result<bool>& value;
    bool* into;
  };
  for (const Boolean& b :
       {Boolean{"LOG_JSON", settings.logJson, nullptr},
        Boolean{"DISABLE_CCUCLIENT", settings.ccuClientDisabled, &identity.ccuDisabled},
        Boolean{"DISABLE_FLIRTTCMSCLIENT", settings.flirtTcmsClientDisabled,
                &identity.tcmsDisabled}}) {
    if (!b.value) {
      problems.push_back(std::string(b.name) + " is \"" + environment.GetOr(b.name, "") +
                         "\", not one of YES, NO, TRUE, FALSE, 1, 0");
    } else if (b.into) {
      *b.into = *b.value;
    }
  }

  const auto& period = settings.gnssThrottlingPeriod;
  if (!period) {
    problems.push_back("GNSS_THROTTLING_PERIOD is not a duration such as 3s or 500ms (" +
                       period.error().Text() + ")");
  }

  // What was wrong in the file comes last: it may be why a setting is missing or wrong.
  std::string fileWarnings;
  for (const auto& w : file.warnings) fileWarnings += "; " + w;

  if (!problems.empty()) {
    std::string reason;
    for (const auto& p : problems) reason += (reason.empty() ? "" : "; ") + p;
    Row row = Failed("settings", reason + ": fix the environment file" +
                                     (file.path.empty() ? " (none was read)" : " " + file.path) +
                                     fileWarnings);
    if (!identity.rsu.empty()) row.With("unit", identity.rsu);
    if (!identity.type.empty()) row.With("type", identity.type);
    return row.With("environmentFile", file.path);
  }

  const std::chrono::nanoseconds inForce = settings::GnssDeliveryPeriod(settings);
  const std::string why = period->has_value() ? "set by GNSS_THROTTLING_PERIOD" : "by unit type";
  const std::string reason = "unit " + identity.rsu + ", type " + identity.type +
                             ", GNSS delivery every " + Seconds(inForce) + " (" + why + "); " +
                             (file.path.empty() ? "no environment file" : "from " + file.path) +
                             fileWarnings;
  Row row = fileWarnings.empty() ? Ok("settings", reason) : Warning("settings", reason);
  row.With("unit", identity.rsu)
      .With("type", identity.type)
      .With("deliveryPeriod", Seconds(inForce))
      .With("deliveryPeriodFrom", period->has_value() ? "GNSS_THROTTLING_PERIOD" : "type");
  if (identity.ccuDisabled) row.With("ccuClient", "disabled");
  if (identity.tcmsDisabled) row.With("tcmsClient", "disabled");
  return row.With("environmentFile", file.path);
}

}  // namespace position::poscheck
