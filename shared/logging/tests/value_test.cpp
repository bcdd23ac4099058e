// The default text form ("%v"), the form with record field names ("%+v") and the JSON form of
// field values.
#include "shared/logging/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shared/logging/tests/scoped_time_zone.h"

namespace position::logging {
namespace {

using namespace std::chrono;
using testsupport::ScopedTimeZone;

// One value with its expected default text form and JSON form.
struct Case {
  Value value;
  std::string text;
  std::string json;
};

void ExpectForms(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.Text(), c.text);
    std::string json;
    // AppendJson appends, so each case starts from an empty string.
    c.value.AppendJson(json);
    EXPECT_EQ(json, c.json) << c.text;
  }
}

TEST(Value, Numbers) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // The expected text form switches to an exponent below 1e-4 and from 1e+06 on, with at least two
  // exponent digits. JSON switches only below 1e-6 and from 1e21 on, without padding the exponent
  // ("1.5e-7"). Below 1e21 JSON writes every digit of the binary value, so 3e10f becomes
  // 30000001024.
  ExpectForms({
      {0, "0", "0"},
      {-42, "-42", "-42"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808", "-9223372036854775808"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615", "18446744073709551615"},
      {std::uint8_t{200}, "200", "200"},
      {0.0, "0", "0"},
      {-0.0, "-0", "-0"},
      {1.5, "1.5", "1.5"},
      {0.1, "0.1", "0.1"},
      {87.26, "87.26", "87.26"},
      {1.0 / 3, "0.3333333333333333", "0.3333333333333333"},
      {100000.0, "100000", "100000"},
      {123456.0, "123456", "123456"},
      {1e6, "1e+06", "1000000"},
      {123456789.0, "1.23456789e+08", "123456789"},
      {1e20, "1e+20", "100000000000000000000"},
      // Large whole values: every digit of the exact binary value.
      {9.999999999999999e20, "9.999999999999999e+20", "999999999999999868928"},
      {1e21, "1e+21", "1e+21"},
      {1.5e300, "1.5e+300", "1.5e+300"},
      {0.0001, "0.0001", "0.0001"},
      {0.00001, "1e-05", "0.00001"},
      {0.000001, "1e-06", "0.000001"},
      {1.5e-7, "1.5e-07", "1.5e-7"},
      {-2.5e-10, "-2.5e-10", "-2.5e-10"},
      {kNaN, "NaN", R"("NaN")"},
      {kInf, "+Inf", R"("+Inf")"},
      {-kInf, "-Inf", R"("-Inf")"},
      // Single precision keeps its own shortest digits.
      {87.26f, "87.26", "87.26"},
      {0.1f, "0.1", "0.1"},
      {16777216.0f, "1.6777216e+07", "16777216"},
      {3e10f, "3e+10", "30000001024"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN", R"("NaN")"},
  });
}

TEST(Value, TextsBooleansErrorsAndNothing) {
  // A string_view is copied in as text. A null const char* becomes nothing (<nil>, null). An
  // error's text is JSON-escaped like plain text.
  ExpectForms({
      {"GetType failed", "GetType failed", R"("GetType failed")"},
      {std::string_view("a<b>&c\"\\"), "a<b>&c\"\\", R"("a\u003cb\u003e\u0026c\"\\")"},
      {"", "", R"("")"},
      {true, "true", "true"},
      {false, "false", "false"},
      {errors::Error("x <y>"), "x <y>", R"("x \u003cy\u003e")"},
      {Value(), "<nil>", "null"},
      {static_cast<const char*>(nullptr), "<nil>", "null"},
  });
}

TEST(Value, Durations) {
  // In the expected text the unit follows the size: ns below a microsecond, µs below a
  // millisecond, ms below a second, then hours, minutes and seconds with the fraction trimmed.
  // JSON is the nanosecond count. The most negative count is written in full.
  ExpectForms({
      {nanoseconds{0}, "0s", "0"},
      {nanoseconds{12}, "12ns", "12"},
      {microseconds{1}, "1\u00b5s", "1000"},
      {nanoseconds{1500}, "1.5\u00b5s", "1500"},
      {milliseconds{250}, "250ms", "250000000"},
      {microseconds{1001}, "1.001ms", "1001000"},
      {seconds{1}, "1s", "1000000000"},
      {milliseconds{1500}, "1.5s", "1500000000"},
      {seconds{60}, "1m0s", "60000000000"},
      {seconds{90}, "1m30s", "90000000000"},
      {hours{1}, "1h0m0s", "3600000000000"},
      {hours{1} + minutes{2} + milliseconds{3500}, "1h2m3.5s", "3723500000000"},
      {hours{72} + nanoseconds{1}, "72h0m0.000000001s", "259200000000001"},
      {-seconds{5}, "-5s", "-5000000000"},
      {nanoseconds::min(), "-2562047h47m16.854775808s", "-9223372036854775808"},
  });
}

TEST(Value, TimesInLocalTime) {
  const Value::Time t = sys_days{2023y / June / 27} + 12h + 16min + 57s + 42ms;
  {
    // Times are written in local time, so each block pins the zone. Text shows the offset and the
    // abbreviation, JSON the RFC 3339 offset or Z. Trailing zeros of the fraction are trimmed
    // (.042), a whole second has no fraction, and one extra nanosecond shows all nine digits.
    ScopedTimeZone tz("CEST-2");
    ExpectForms({
        {t, "2023-06-27 14:16:57.042 +0200 CEST", R"("2023-06-27T14:16:57.042+02:00")"},
        {floor<seconds>(t), "2023-06-27 14:16:57 +0200 CEST", R"("2023-06-27T14:16:57+02:00")"},
        {t + 1ns, "2023-06-27 14:16:57.042000001 +0200 CEST",
         R"("2023-06-27T14:16:57.042000001+02:00")"},
    });
  }
  {
    // Before the epoch the time is floored: -1ms is 23:59:59.999 of the previous day.
    ScopedTimeZone tz("UTC0");
    ExpectForms({
        {t, "2023-06-27 12:16:57.042 +0000 UTC", R"("2023-06-27T12:16:57.042Z")"},
        {Value::Time{-1ms}, "1969-12-31 23:59:59.999 +0000 UTC", R"("1969-12-31T23:59:59.999Z")"},
    });
  }
  {
    // NST+3:30 is behind UTC, written -0330 in text and -03:30 in JSON.
    ScopedTimeZone tz("NST+3:30");
    ExpectForms({{t, "2023-06-27 08:46:57.042 -0330 NST", R"("2023-06-27T08:46:57.042-03:30")"}});
  }
}

TEST(Value, RecordsAndLists) {
  const Record measurement{{{"Speed", 87.26f}, {"Valid", true}, {"Source", "im0vst"}}};
  const List records{{Record{{{"Name", "GNSS1"}, {"AccuracyMoving", 2}}},
                      Record{{{"Name", "GNSS2"}, {"AccuracyMoving", 5}}}}};
  // Records keep their declaration order in both forms, unlike the sorted fields of a log line.
  // Text drops the names and JSON uses them as member names. Nesting applies the same form at
  // every depth.
  ExpectForms({
      {measurement, "{87.26 true im0vst}", R"({"Speed":87.26,"Valid":true,"Source":"im0vst"})"},
      {Record{}, "{}", "{}"},
      {List{}, "[]", "[]"},
      {List{{"GetType failed"}}, "[GetType failed]", R"(["GetType failed"])"},
      {List{{"a b", 3, errors::Error("EOF")}}, "[a b 3 EOF]", R"(["a b",3,"EOF"])"},
      {records, "[{GNSS1 2} {GNSS2 5}]",
       R"([{"Name":"GNSS1","AccuracyMoving":2},{"Name":"GNSS2","AccuracyMoving":5}])"},
      {Record{{{"Inner", Record{{{"A", 1}, {"B", List{{1, 2}}}}}}, {"Z", Value()}}},
       "{{1 [1 2]} <nil>}", R"({"Inner":{"A":1,"B":[1,2]},"Z":null})"},
  });
  // TextWithNames puts Name: before each record field's value, inside lists too.
  EXPECT_EQ(Value(measurement).TextWithNames(), "{Speed:87.26 Valid:true Source:im0vst}");
  EXPECT_EQ(Value(records).TextWithNames(),
            "[{Name:GNSS1 AccuracyMoving:2} {Name:GNSS2 AccuracyMoving:5}]");
}

// The form with names ("%+v") names the fields of records at every depth and writes every other
// kind as the default text form does.
TEST(Value, FormWithNamesOfEveryKind) {
  // Pinned because the time case is written in local time.
  ScopedTimeZone tz("UTC0");
  const Value::Time t = sys_days{2023y / June / 27} + 12h + 16min + 57s;
  const std::vector<std::pair<Value, std::string>> cases = {
      {"a b", "a b"},
      {std::int64_t{-3}, "-3"},
      {std::uint64_t{7}, "7"},
      {1.5, "1.5"},
      {2.5f, "2.5"},
      {true, "true"},
      {errors::Error("EOF"), "EOF"},
      {t, "2023-06-27 12:16:57 +0000 UTC"},
      {milliseconds{1500}, "1.5s"},
      {Value(), "<nil>"},
      {List{{1, "x"}}, "[1 x]"},
      {Record{
           {{"Inner", Record{{{"A", 1}, {"B", List{{Record{{{"C", false}}}}}}}}}, {"Z", Value()}}},
       "{Inner:{A:1 B:[{C:false}]} Z:<nil>}"},
  };
  for (const auto& [value, want] : cases) {
    EXPECT_EQ(value.TextWithNames(), want);
    // The Append form adds after what the string already holds instead of replacing it.
    std::string appended = "> ";
    value.AppendTextWithNames(appended);
    EXPECT_EQ(appended, "> " + want);
  }
}

}  // namespace
}  // namespace position::logging
