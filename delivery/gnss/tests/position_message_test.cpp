/*
 * Checks how a position message becomes JSON text. FormatPositionTime writes an RFC 3339 UTC time
 * whose fraction keeps only the digits it needs. jsonenc::Encode writes the fields in a fixed
 * order, each number in its shortest form. A NaN or an infinity makes Encode fail with an error
 * naming the value and the field. Each test compares exact text against table rows or a literal.
 */
#include "delivery/gnss/position_message.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace position::gnss {
namespace {

using namespace std::chrono;

// Whole seconds, so each case's fraction comes only from what it adds.
const sys_time<nanoseconds> kDay = sys_days{year{2023} / 6 / 27} + 14h + 16min + 16s;

TEST(FormatPositionTime, FractionHasTheDigitsItNeeds) {
  struct Case {
    sys_time<nanoseconds> t;
    const char* want;
  };
  // Trailing zeros go: 250ms gives ".25" and 100ms gives ".1". A zero fraction drops the point,
  // and 1ns keeps all nine digits.
  const Case cases[] = {
      {kDay + 250ms, "2023-06-27T14:16:16.25Z"},
      {kDay, "2023-06-27T14:16:16Z"},
      {kDay + 1ns, "2023-06-27T14:16:16.000000001Z"},
      {kDay + 123456789ns, "2023-06-27T14:16:16.123456789Z"},
      {kDay + 100ms, "2023-06-27T14:16:16.1Z"},
      {sys_days{year{1970} / 1 / 1} + 0s, "1970-01-01T00:00:00Z"},
      {sys_days{year{1999} / 12 / 31} + 23h + 59min + 59s + 999ms, "1999-12-31T23:59:59.999Z"},
  };
  for (const auto& c : cases) {
    // time_point_cast truncates to system_clock's tick, so the 1ns and 123456789ns rows need a
    // clock that counts nanoseconds.
    EXPECT_EQ(FormatPositionTime(time_point_cast<system_clock::duration>(c.t)), c.want);
  }
}

TEST(PositionMessageJson, FieldsInOrderWithShortestNumbers) {
  PositionMessage m{.preferred = true,
                    .latitude = 52,
                    .longitude = 4.891234567,
                    .heading = 0,
                    .speed = -0.5,
                    .timestamp = kDay + 250ms};
  auto json = jsonenc::Encode(m);
  ASSERT_TRUE(json) << json.error().Text();
  EXPECT_EQ(*json,
            "{\"preferred\":true,\"latitude\":52,\"longitude\":4.891234567,\"heading\":0,"
            "\"speed\":-0.5,\"timestamp\":\"2023-06-27T14:16:16.25Z\"}");
}

TEST(PositionMessageJson, NumberForms) {
  struct Case {
    double v;
    const char* want;
  };
  // Plain decimals run from 1e-6 up to below 1e21, and outside that the exponent form is used
  // ("1e-7", "1e+21"). Negative zero keeps its sign as "-0".
  const Case cases[] = {
      {52, "52"},
      {0.1, "0.1"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {-2.5e-9, "-2.5e-9"},
      {1.5e21, "1.5e+21"},
      {1e21, "1e+21"},
      {1.2345678901234568e20, "123456789012345680000"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {-0.0, "-0"},
      {0, "0"},
      {100, "100"},
      {123.456, "123.456"},
      {-0.000123, "-0.000123"},
      {9.99e20, "999000000000000000000"},
  };
  for (const auto& c : cases) {
    PositionMessage m;
    m.latitude = c.v;
    auto json = jsonenc::Encode(m);
    ASSERT_TRUE(json);
    // Matching the key and the trailing comma checks the whole number, so "52" cannot pass as a
    // prefix of a longer number.
    EXPECT_NE(json->find(std::string("\"latitude\":") + c.want + ","), std::string::npos)
        << c.want << " in " << *json;
  }
}

TEST(PositionMessageJson, ValuesJsonCannotHoldAreErrors) {
  PositionMessage m;
  m.heading = std::nan("");
  auto nan = jsonenc::Encode(m);
  ASSERT_FALSE(nan);
  EXPECT_EQ(nan.error().Text(), "json: unsupported value NaN for \"heading\"");
  // Heading goes back to a finite value so that only speed can fail the second encode.
  m.heading = 0;
  m.speed = -std::numeric_limits<double>::infinity();
  auto inf = jsonenc::Encode(m);
  ASSERT_FALSE(inf);
  EXPECT_EQ(inf.error().Text(), "json: unsupported value -Inf for \"speed\"");
}

}  // namespace
}  // namespace position::gnss
