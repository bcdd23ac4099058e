// The settings row: identity present and not blank, booleans and the delivery period parse, and the
// period in force with where it comes from. Each case is an environment and the verdict the
// service's own start-up rules give for it.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "service/position-check/checks.h"
#include "service/settings/environment.h"
#include "service/settings/settings.h"

namespace position::poscheck {
namespace {

using Vars = std::map<std::string, std::optional<std::string>>;

struct Case {
  const char* what;
  Vars vars;
  Status status;
  std::string reason;  // a part of the reason
};

// The settings row of an environment, read as the service reads it.
Row Check(const settings::Environment& environment, Identity& identity,
          const EnvFileRead& file = {}) {
  return CheckSettings(settings::Read(environment), environment, file, identity);
}

TEST(SettingsCheck, JudgesTheEnvironmentAsTheServiceWouldStartWithIt) {
  const Vars unit = {{"VESK_RSU_NR", "4711"}, {"VESK_RSU_TYPE", "flirt_a"}};
  auto with = [&](Vars extra) {
    Vars v = unit;
    for (auto& [k, val] : extra) v[k] = val;
    return v;
  };
  const std::vector<Case> cases = {
      {"a plain unit", unit, Status::Ok,
       "unit 4711, type FLIRT_A, GNSS delivery every 1 s (by unit type)"},
      {"a type with a slower period", with({{"VESK_RSU_TYPE", "sng_pev"}}), Status::Ok,
       "GNSS delivery every 3 s (by unit type)"},
      {"the period set", with({{"GNSS_THROTTLING_PERIOD", "2500ms"}}), Status::Ok,
       "GNSS delivery every 2.5 s (set by GNSS_THROTTLING_PERIOD)"},
      {"unit number missing", with({{"VESK_RSU_NR", std::nullopt}}), Status::Failed,
       "VESK_RSU_NR is not set"},
      {"unit number blank", with({{"VESK_RSU_NR", " \t"}}), Status::Failed, "VESK_RSU_NR is blank"},
      {"type blank", with({{"VESK_RSU_TYPE", "  "}}), Status::Failed, "VESK_RSU_TYPE is blank"},
      {"type missing", with({{"VESK_RSU_TYPE", std::nullopt}}), Status::Failed,
       "VESK_RSU_TYPE is not set"},
      {"a boolean that is no boolean", with({{"DISABLE_CCUCLIENT", "maybe"}}), Status::Failed,
       "DISABLE_CCUCLIENT is \"maybe\", not one of YES, NO, TRUE, FALSE, 1, 0"},
      {"an empty boolean", with({{"LOG_JSON", ""}}), Status::Failed, "LOG_JSON is \"\""},
      {"booleans in any case with blanks",
       with({{"LOG_JSON", " yes "}, {"DISABLE_CCUCLIENT", "0"}}), Status::Ok, "unit 4711"},
      {"a period without unit", with({{"GNSS_THROTTLING_PERIOD", "90"}}), Status::Failed,
       "GNSS_THROTTLING_PERIOD is not a duration"},
  };
  for (const Case& c : cases) {
    settings::Environment environment;
    for (const auto& [name, value] : c.vars) {
      if (value) environment.Set(name, *value);
    }
    Identity identity;
    const Row row = Check(environment, identity);
    EXPECT_EQ(row.status, c.status) << c.what << ": " << row.reason;
    EXPECT_NE(row.reason.find(c.reason), std::string::npos) << c.what << ": " << row.reason;
  }
}

TEST(SettingsCheck, PassesOnWhatTheOtherChecksNeed) {
  const settings::Environment environment{{"VESK_RSU_NR", "4711"},
                                          {"VESK_RSU_TYPE", "flirt_a"},
                                          {"DISABLE_CCUCLIENT", "true"},
                                          {"DISABLE_FLIRTTCMSCLIENT", "no"}};
  Identity identity;
  (void)Check(environment, identity);
  EXPECT_EQ(identity.rsu, "4711");
  EXPECT_EQ(identity.type, "FLIRT_A");
  EXPECT_TRUE(identity.ccuDisabled);
  EXPECT_FALSE(identity.tcmsDisabled);
}

// The row names the environment file it read, so a technician fixes the right one, and what was
// wrong in that file turns a good row into a warning; in a failed row it comes after the
// problems, which it may explain.
TEST(SettingsCheck, NamesTheEnvironmentFileAndWhatWasWrongInIt) {
  const settings::Environment unit{{"VESK_RSU_NR", "4711"}, {"VESK_RSU_TYPE", "flirt_a"}};
  const std::string path = "/etc/default/position";
  const std::string quote = path + ":7: the quote is never closed: NOTE takes the rest of the file";
  struct FileCase {
    const char* what;
    settings::Environment environment;
    EnvFileRead file;
    Status status;
    std::string reason;  // the whole reason
  };
  const std::vector<FileCase> cases = {
      {"no file",
       unit,
       {},
       Status::Ok,
       "unit 4711, type FLIRT_A, GNSS delivery every 1 s (by unit type); no environment file"},
      {"a file",
       unit,
       {path, {}},
       Status::Ok,
       "unit 4711, type FLIRT_A, GNSS delivery every 1 s (by unit type); from " + path},
      {"a file with a line ignored and a quote never closed",
       unit,
       {path, {path + ":2: ignored, not a KEY=VALUE assignment", quote}},
       Status::Warning,
       "unit 4711, type FLIRT_A, GNSS delivery every 1 s (by unit type); from " + path + "; " +
           path + ":2: ignored, not a KEY=VALUE assignment; " + quote},
      {"a setting missing",
       {{"VESK_RSU_TYPE", "flirt_a"}},
       {path, {}},
       Status::Failed,
       "VESK_RSU_NR is not set: fix the environment file " + path},
      {"a setting missing, no file",
       {{"VESK_RSU_TYPE", "flirt_a"}},
       {},
       Status::Failed,
       "VESK_RSU_NR is not set: fix the environment file (none was read)"},
      {"a setting swallowed by the quote",
       {{"VESK_RSU_TYPE", "flirt_a"}},
       {path, {quote}},
       Status::Failed,
       "VESK_RSU_NR is not set: fix the environment file " + path + "; " + quote},
  };
  for (const FileCase& c : cases) {
    Identity identity;
    const Row row = Check(c.environment, identity, c.file);
    EXPECT_EQ(row.status, c.status) << c.what << ": " << row.reason;
    EXPECT_EQ(row.reason, c.reason) << c.what;
    ASSERT_FALSE(row.details.empty()) << c.what;
    EXPECT_EQ(row.details.back().key, "environmentFile") << c.what;
    EXPECT_EQ(row.details.back().value, c.file.path) << c.what;
  }
}

}  // namespace
}  // namespace position::poscheck
