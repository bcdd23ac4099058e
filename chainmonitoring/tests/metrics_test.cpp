// Metric records: identity, the type field, the spool line of both value kinds, value texts, and
// the name rules.
#include "chainmonitoring/metrics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "chainmonitoring/util.h"

namespace chainmonitoring_test {
namespace {

using namespace chainmonitoring;
using V = std::vector<std::string>;

// Builds a Time from a count of seconds since the epoch.
Time At(std::chrono::sys_seconds s) { return Time(s.time_since_epoch()); }
// A fixed instant whose whole seconds since the epoch are 1687875417, the number that the
// timestamp lines and value texts below expect.
const Time k20230627 =
    At(std::chrono::sys_days{std::chrono::year{2023} / 6 / 27} + std::chrono::hours{14} +
       std::chrono::minutes{16} + std::chrono::seconds{57});

// A non-empty subtitle makes the metric multi: it is joined to the title with a comma and added to
// the identifier. An empty subtitle is left out of both.
TEST(Metrics, IdentityAndTitle) {
  auto multi = NewGauge("position", "FromRS_GNSS", "Latitude");
  ASSERT_TRUE(multi);
  EXPECT_EQ((*multi)->GetTitle(), "FromRS_GNSS,Latitude");
  EXPECT_EQ((*multi)->GetIdentifier(), (V{"position", "FromRS_GNSS", "Latitude"}));
  EXPECT_EQ((*multi)->GetCheck(), "position");
  EXPECT_TRUE((*multi)->IsMulti());

  auto single = NewTimestamp("position", "FromRS_GNSS", "");
  ASSERT_TRUE(single);
  EXPECT_EQ((*single)->GetTitle(), "FromRS_GNSS");
  EXPECT_EQ((*single)->GetIdentifier(), (V{"position", "FromRS_GNSS"}));
  EXPECT_FALSE((*single)->IsMulti());
}

TEST(Metrics, NameChecksOfTheConstructor) {
  struct Case {
    std::string check, title, subtitle;
    bool ok;
  };
  // The check name is never validated, and empty names pass. A space, a slash, a tab or a
  // non-ASCII byte in the title or subtitle is rejected, with the same error text from both
  // constructors.
  const std::vector<Case> cases = {
      {"position", "Az-09_.x", "Sub-1.2_3", true}, {"position", "", "", true},
      {"not checked at all!", "Title", "", true},  {"position", "From RS", "", false},
      {"position", "Title", "a/b", false},         {"position", "Title", "tab\there", false},
      {"position", "Caf\xC3\xA9", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title + "|" + c.subtitle);
    auto g = NewGauge(c.check, c.title, c.subtitle);
    auto t = NewTimestamp(c.check, c.title, c.subtitle);
    EXPECT_EQ(g.has_value(), c.ok);
    EXPECT_EQ(t.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(g.error().Text(), "invalid title, contains spaces or special characters");
      EXPECT_EQ(t.error().Text(), "invalid title, contains spaces or special characters");
    }
  }
}

TEST(Metrics, TypeField) {
  struct Case {
    MetricType type;
    std::string subtitle;
    Unit unit;
    UnitRate rate;
    std::string want;
  };
  // As the cases show, a unit follows a colon only for gauge and rate, and a rate suffix only for
  // rate, so a gauge with Kilobit and PerHour gives ":Kb". Timestamp, string and state ignore
  // both. A subtitle adds the "multi," prefix.
  const std::vector<Case> cases = {
      {MetricType::Gauge, "Sub", Unit::None, UnitRate::None, "multi,gauge"},
      {MetricType::Timestamp, "Sub", Unit::None, UnitRate::None, "multi,timestamp"},
      {MetricType::Gauge, "", Unit::Millisecond, UnitRate::None, "gauge:ms"},
      {MetricType::Gauge, "", Unit::None, UnitRate::PerSecond, "gauge"},
      {MetricType::Gauge, "Sub", Unit::Kilobit, UnitRate::PerHour, "multi,gauge:Kb"},
      {MetricType::Rate, "", Unit::Byte, UnitRate::PerSecond, "rate:B/s"},
      {MetricType::Rate, "", Unit::None, UnitRate::PerSecond, "rate:/s"},
      {MetricType::Rate, "", Unit::Kilobyte, UnitRate::None, "rate:kB"},
      {MetricType::Rate, "", Unit::None, UnitRate::None, "rate"},
      {MetricType::Timestamp, "", Unit::Second, UnitRate::PerMinute, "timestamp"},
      {MetricType::String, "", Unit::Minute, UnitRate::None, "string"},
      {MetricType::State, "Sub", Unit::Gigabyte, UnitRate::None, "multi,state"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    // A simple metric of any type lets unit and rate be set directly through Generic().
    auto m = NewSimpleMetric<double>("c", "T", c.subtitle, c.type);
    ASSERT_TRUE(m);
    (*m)->Generic().unit_ = c.unit;
    (*m)->Generic().rate_ = c.rate;
    EXPECT_EQ((*m)->GetTypeUnit(), c.want);
  }
}

TEST(Metrics, GaugeLines) {
  struct Case {
    double value;
    double threshold;
    std::string want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Values get one decimal, and a tie such as 0.25 goes to the even digit (0.2). 1e20 is written
  // out in full. A threshold is appended only when it differs from zero, so -0.0 adds nothing, but
  // NaN does.
  const std::vector<Case> cases = {
      {52.37, 0.0, "position multi,gauge FromRS_GNSS,Latitude 52.4"},
      {87, 0.0, "position multi,gauge FromRS_GNSS,Latitude 87.0"},
      {0, 0.0, "position multi,gauge FromRS_GNSS,Latitude 0.0"},
      {5, 0.0, "position multi,gauge FromRS_GNSS,Latitude 5.0"},
      {-0.04, 0.0, "position multi,gauge FromRS_GNSS,Latitude -0.0"},
      {0.25, 0.0, "position multi,gauge FromRS_GNSS,Latitude 0.2"},
      {nan, 0.0, "position multi,gauge FromRS_GNSS,Latitude NaN"},
      {inf, 0.0, "position multi,gauge FromRS_GNSS,Latitude +Inf"},
      {-inf, 0.0, "position multi,gauge FromRS_GNSS,Latitude -Inf"},
      {1e20, 0.0, "position multi,gauge FromRS_GNSS,Latitude 100000000000000000000.0"},
      {1, 2.5, "position multi,gauge FromRS_GNSS,Latitude 1.0 2.5"},
      {1, nan, "position multi,gauge FromRS_GNSS,Latitude 1.0 NaN"},
      {1, -0.0, "position multi,gauge FromRS_GNSS,Latitude 1.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    auto m = NewGauge("position", "FromRS_GNSS", "Latitude");
    ASSERT_TRUE(m);
    (*m)->Generic().threshold_ = c.threshold;
    // A fresh metric reads as zero but has no line, so "never set" differs from "set to 0".
    EXPECT_EQ((*m)->GetLines(), V{}) << "a metric never set has no line";
    (*m)->SetValue(c.value);
    EXPECT_EQ((*m)->GetLines(), V{c.want});
  }
}

TEST(Metrics, TimestampLines) {
  using namespace std::chrono;
  struct Case {
    Time value;
    Time threshold;
    std::string want;
  };
  // Only whole seconds are written, and the count is rounded down: 999 ms past a second keeps that
  // second, and 500 ms before the epoch gives -1. A zero threshold adds nothing.
  const std::vector<Case> cases = {
      {k20230627, Time{}, "position multi,timestamp FromRS_GNSS,Current_DateTime 1687875417"},
      {k20230627 + milliseconds{999}, Time{},
       "position multi,timestamp FromRS_GNSS,Current_DateTime 1687875417"},
      {Time{} + seconds{10}, Time{}, "position multi,timestamp FromRS_GNSS,Current_DateTime 10"},
      {Time{}, Time{}, "position multi,timestamp FromRS_GNSS,Current_DateTime 0"},
      {Time{} - seconds{10}, Time{}, "position multi,timestamp FromRS_GNSS,Current_DateTime -10"},
      {Time{} - milliseconds{500}, Time{},
       "position multi,timestamp FromRS_GNSS,Current_DateTime -1"},
      {Time{} + seconds{1}, Time{} + seconds{2},
       "position multi,timestamp FromRS_GNSS,Current_DateTime 1 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    auto m = NewTimestamp("position", "FromRS_GNSS", "Current_DateTime");
    ASSERT_TRUE(m);
    (*m)->Generic().threshold_ = c.threshold;
    EXPECT_EQ((*m)->GetLines(), V{});
    (*m)->SetValue(c.value);
    EXPECT_EQ((*m)->GetValue(), c.value);
    EXPECT_EQ((*m)->GetLines(), V{c.want});
  }
}

TEST(Metrics, LineDataCarriesTheFormat) {
  auto m = NewGauge("position", "SpeedOverGround", "Total");
  ASSERT_TRUE(m);
  (*m)->SetValue(87);
  // The format has one %s per field, and each row of args fills one line; setting a threshold adds
  // a fifth %s and a fifth field.
  LineData data = (*m)->GetLineData();
  EXPECT_EQ(data.format, "%s %s %s %s");
  EXPECT_EQ(data.args,
            (std::vector<V>{{"position", "multi,gauge", "SpeedOverGround,Total", "87.0"}}));
  (*m)->Generic().threshold_ = 90;
  data = (*m)->GetLineData();
  EXPECT_EQ(data.format, "%s %s %s %s %s");
  EXPECT_EQ(data.args[0].back(), "90.0");
}

TEST(Metrics, ValueOfAFreshMetricIsZero) {
  auto g = NewGauge("c", "T", "");
  auto t = NewTimestamp("c", "T", "");
  ASSERT_TRUE(g && t);
  EXPECT_EQ((*g)->GetValue(), 0.0);
  EXPECT_EQ((*t)->GetValue(), Time{});
}

// Each value kind is turned into spool text: strings have each run of invalid characters replaced
// by one underscore, and numbers follow the gauge rounding. Enums give their unit text, which is
// then cleaned too.
TEST(Util, ValueStrings) {
  EXPECT_EQ(GetValueString(nullptr), "<nil>");
  EXPECT_EQ(GetValueString(std::string("on line")), "on_line");
  EXPECT_EQ(GetValueString("a  b\tc"), "a_b_c");
  EXPECT_EQ(GetValueString(k20230627), "1687875417");
  EXPECT_EQ(GetValueString(52.37), "52.4");
  EXPECT_EQ(GetValueString(52.37f), "52.4");
  EXPECT_EQ(GetValueString(0.05), "0.1");  // 0.05 is a little above one half of 0.1 in binary
  EXPECT_EQ(GetValueString(-0.0), "-0.0");
  EXPECT_EQ(GetValueString(std::numeric_limits<float>::infinity()), "+Inf");
  EXPECT_EQ(GetValueString(MetricType::Timestamp), "timestamp");
  EXPECT_EQ(GetValueString(Unit::Kilobyte), "kB");
  EXPECT_EQ(GetValueString(UnitRate::PerSecond), "_s");  // "/s" holds a character outside the set
  EXPECT_EQ(GetValueString(Unit::None), "");
  EXPECT_EQ(GetValueString(true), "true");
  EXPECT_EQ(GetValueString(-42), "-42");
  EXPECT_EQ(GetValueString(std::uint64_t{18446744073709551615u}), "18446744073709551615");
}

TEST(Util, UnitTexts) {
  const V types = {"gauge", "rate", "string", "state", "timestamp"};
  // String maps each enum value to its text by position; values outside the range (5 and -1) give
  // an empty text.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(String(static_cast<MetricType>(i)), types[i]);
  const V units = {"", "b", "B", "Kb", "kB", "Mb", "MB", "Gb", "GB", "S", "ms", "Min"};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(String(static_cast<Unit>(i)), units[i]);
  const V rates = {"", "/s", "/m", "/h"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(String(static_cast<UnitRate>(i)), rates[i]);
  EXPECT_EQ(String(static_cast<MetricType>(5)), "");
  EXPECT_EQ(String(static_cast<Unit>(-1)), "");
}

TEST(Util, NameRules) {
  struct Case {
    std::string in;
    bool valid;
    std::string replaced;
  };
  // Letters, digits, underscore, dash and dot are valid. Each run of other bytes becomes one
  // replacement, whether it is whitespace, a multi-byte UTF-8 character or invalid bytes, so
  // "bad\xFF\xFEutf8" becomes "bad_utf8".
  const std::vector<Case> cases = {
      {"", true, ""},
      {"Az09_-.", true, "Az09_-."},
      {"a b", false, "a_b"},
      {"a  b", false, "a_b"},
      {"a b\tc", false, "a_b_c"},
      {"x!!y", false, "x_y"},
      {" lead", false, "_lead"},
      {"trail\n", false, "trail_"},
      {"caf\xC3\xA9", false, "caf_"},
      {"\xC3\xA9t\xC3\xA9", false, "_t_"},
      {"bad\xFF\xFEutf8", false, "bad_utf8"},
      {"a/b,c:d", false, "a_b_c_d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(IsValidName(c.in), c.valid);
    EXPECT_EQ(ReplaceInvalidCharacters(c.in, "_"), c.replaced);
  }
  // The replacement may be longer than one character.
  EXPECT_EQ(ReplaceInvalidCharacters("a  b", "--"), "a--b");
}

TEST(Util, CleanPath) {
  // JoinPath cleans the joined path lexically: repeated slashes and "." are removed and ".."
  // cancels the previous part. At the root ".." is dropped, a leading ".." of a relative path is
  // kept, and a path that cancels out completely becomes ".".
  EXPECT_EQ(JoinPath("/var/lib/check_mk_agent/spool", "position.txt"),
            "/var/lib/check_mk_agent/spool/position.txt");
  EXPECT_EQ(JoinPath("/var//spool/", "x.txt"), "/var/spool/x.txt");
  EXPECT_EQ(JoinPath("spool/./a/..", "x.txt"), "spool/x.txt");
  EXPECT_EQ(JoinPath("/..", "x.txt"), "/x.txt");
  EXPECT_EQ(JoinPath("../a", "x.txt"), "../a/x.txt");
  EXPECT_EQ(CleanPath(""), ".");
  EXPECT_EQ(CleanPath("a/.."), ".");
  EXPECT_EQ(CleanPath("/"), "/");
}

}  // namespace
}  // namespace chainmonitoring_test
