/*
 * Table tests for ParseDuration. Valid texts must give the listed nanosecond counts; invalid texts
 * must fail with the exact listed message. The cases cover signs, sums of units, fractions that
 * are cut rather than rounded, both micro spellings, missing and unknown units, and both ends of
 * the int64 range together with each way of passing them.
 */
#include <gtest/gtest.h>

#include <limits>

#include "shared/env/env.h"

namespace position::env {
namespace {

using std::chrono::nanoseconds;
using namespace std::chrono_literals;

// The largest and smallest nanosecond counts a duration can hold; the edge cases parse to exactly
// these values.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(ParseDuration, ValidTexts) {
  struct Case {
    const char* text;
    nanoseconds want;
  };
  // Worked edge case: 2562047h is 9223369200 s, 47m adds 2820 s, and 16.854775807 s brings the
  // total to 9223372036.854775807 s, which is kMax nanoseconds. For "0.0000000019s" the fraction
  // 19 over a scale of 10^10, times 10^9, gives 1.9, cut to 1 ns.
  const Case cases[] = {
      {"0", 0ns},
      {"-0", 0ns},
      {"+0", 0ns},
      {"0s", 0ns},
      {"3s", 3s},
      {"90s", 90s},
      {"+5s", 5s},
      {"-5s", -5s},
      {"250ms", 250ms},
      {"1m30s", 90s},
      {"1.5h", 90min},
      {"1h2m3.5s", 1h + 2min + 3500ms},
      {"2h45m", 2h + 45min},
      {"1s1s", 2s},
      {"1ns", 1ns},
      {"1us", 1us},
      {"1\u00b5s", 1us},  // micro sign
      {"1\u03bcs", 1us},  // Greek mu
      {"1.5\u00b5s", 1500ns},
      {".5s", 500ms},
      {"5.s", 5s},
      {"0.000000001s", 1ns},
      {"0.0000000019s", 1ns},  // below a nanosecond is cut, not rounded
      {"1.9999999999ns", 1ns},
      {"-1.5s", -1500ms},
      {"-1h30m", -90min},
      {"00001s", 1s},
      {"1.0000000000000000000000000001s", 1s},  // long fractions are read, not rejected
      {"9223372036854775807ns", nanoseconds{kMax}},
      {"-9223372036854775808ns", nanoseconds{kMin}},
      {"2562047h47m16.854775807s", nanoseconds{kMax}},
      {"9223372036.854775807s", nanoseconds{kMax}},
  };
  for (const auto& c : cases) {
    const auto got = ParseDuration(c.text);
    // ASSERT stops at the first failing case, so error() is read only when there is no value.
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().Text();
    EXPECT_EQ(got->count(), c.want.count()) << c.text;
  }
}

TEST(ParseDuration, InvalidTextsNameTheText) {
  struct Case {
    const char* text;
    const char* want;
  };
  // In "1.2.3s" the unit scan stops at the second full stop, so the unit is empty. In "1e3s" the
  // unit runs up to the next digit, which makes it "e". In the doubled 5000000000000000000ns case
  // each term fits on its own, but their sum of 10^19 passes 2^63. In "--1s" the second sign
  // leaves neither digits nor a fraction.
  const Case cases[] = {
      {"", R"(invalid duration "")"},
      {"-", R"(invalid duration "-")"},
      {"+", R"(invalid duration "+")"},
      {"90", R"(invalid duration "90": missing unit)"},
      {"1.5", R"(invalid duration "1.5": missing unit)"},
      {"1h30", R"(invalid duration "1h30": missing unit)"},
      {"00", R"(invalid duration "00": missing unit)"},
      {"-1", R"(invalid duration "-1": missing unit)"},
      {".", R"(invalid duration ".")"},
      {".s", R"(invalid duration ".s")"},
      {"s", R"(invalid duration "s")"},
      {"1x", R"(invalid duration "1x": unknown unit "x")"},
      {"1 s", R"(invalid duration "1 s": unknown unit " s")"},
      {"1S", R"(invalid duration "1S": unknown unit "S")"},
      {"1sec", R"(invalid duration "1sec": unknown unit "sec")"},
      {"1e3s", R"(invalid duration "1e3s": unknown unit "e")"},
      {"--1s", R"(invalid duration "--1s")"},
      {"1.2.3s", R"(invalid duration "1.2.3s": missing unit)"},
      {"1\u00b5", R"(invalid duration "1µ": unknown unit "µ")"},
      {"9223372036854775808ns", R"(invalid duration "9223372036854775808ns": overflow)"},
      {"-9223372036854775809ns", R"(invalid duration "-9223372036854775809ns": overflow)"},
      {"2562048h", R"(invalid duration "2562048h": overflow)"},
      {"2562047h47m16.854775808s", R"(invalid duration "2562047h47m16.854775808s": overflow)"},
      {"99999999999999999999999s", R"(invalid duration "99999999999999999999999s": overflow)"},
      {"5000000000000000000ns5000000000000000000ns",
       R"(invalid duration "5000000000000000000ns5000000000000000000ns": overflow)"},
      {"1s\n", R"(invalid duration "1s\n": unknown unit "s\n")"},
  };
  for (const auto& c : cases) {
    const auto got = ParseDuration(c.text);
    // ASSERT_FALSE ends the loop on a success, so error() below is always read on a failed result.
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_EQ(got.error().Text(), c.want) << c.text;
  }
}

}  // namespace
}  // namespace position::env
