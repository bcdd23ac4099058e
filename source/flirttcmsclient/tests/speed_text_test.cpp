/*
 * Table tests for the speed text. ParseSpeed accepts decimal, hexadecimal, infinity and nan
 * notations, rounding to single precision, and refuses everything else. FormatSpeed gives one
 * decimal with nearest rounding and named non-finite values.
 */
#include "source/flirttcmsclient/speed_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace position::flirttcmsclient {
namespace {

TEST(ParseSpeed, AcceptsTheNumberNotationsRoundedToSinglePrecision) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    double want;
  };
  // "3.4028235e38" is the largest single and is kept; "1e-50" underflows to zero and is also kept,
  // unlike an overflow.
  const Case cases[] = {
      {"87.26", static_cast<double>(87.26f)},
      {"0", 0.0},
      {"-0", -0.0},
      {"+5", 5.0},
      {"-12.5", -12.5},
      {"5.", 5.0},
      {".5", 0.5},
      {"1e3", 1000.0},
      {"1E+3", 1000.0},
      {"2.5e-1", 0.25},
      {"0x1.8p3", 12.0},
      {"0X1P-2", 0.25},
      {"-0x.8p1", -1.0},
      {"0x10p0", 16.0},
      {"inf", inf},
      {"+Inf", inf},
      {"-INFINITY", -inf},
      {"Infinity", inf},
      {"3.4028235e38", static_cast<double>(std::numeric_limits<float>::max())},
      {"1e-50", 0.0},  // below the smallest single: rounds to zero, not refused
      {"0.1", static_cast<double>(0.1f)},
      {"007.5", 7.5},
  };
  for (const Case& c : cases) {
    auto got = ParseSpeed(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.text;
    // The sign bit is checked separately because -0.0 == 0.0; "-0" must keep its sign.
    EXPECT_EQ(std::signbit(*got), std::signbit(c.want)) << c.text;
  }
  // 87.26 is stored as the nearest single, widened: not the double nearest to 87.26.
  EXPECT_NE(*ParseSpeed("87.26"), 87.26);
  // This is the exact binary value of 87.26f widened to double.
  EXPECT_EQ(*ParseSpeed("87.26"), 87.26000213623046875);
  for (const char* nan : {"nan", "NaN", "NAN", "nAn"}) {
    auto got = ParseSpeed(nan);
    ASSERT_TRUE(got) << nan;
    EXPECT_TRUE(std::isnan(*got)) << nan;
  }
}

TEST(ParseSpeed, RefusesEverythingElse) {
  // Refused cases include blanks, signed nan, hex without a p exponent, overflows such as 3.5e38
  // and 0x1p128, separators and non-ASCII digits.
  const char* cases[] = {
      "",        " ",      "12,5",  " 5",      "5 ",       "5\n",    "1 000", ".",         "+",
      "-",       "e5",     "1e",    "1e+",     "1.2.3",    "0x",     "0x1.8", "0x1p",      "0xg1p0",
      "1p3",     "abc",    "5km/h", "+nan",    "-nan",     "nan(1)", "infin", "infinityx", "1_000",
      "0x1_0p0", "3.5e38", "-1e39", "0x1p128", "1e999999", "١٢",
  };
  for (const char* text : cases) {
    EXPECT_FALSE(ParseSpeed(text)) << '"' << text << '"';
  }
  // A trailing NUL makes the view two characters long; the mantissa stops at one character and no
  // exponent follows, so the text is refused.
  EXPECT_FALSE(ParseSpeed(std::string_view("5\0", 2)));
}

TEST(FormatSpeed, OneDecimalRoundedToNearest) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double speed;
    const char* want;
  };
  // 0.25 is an exact half and rounds to the even digit; 0.35 is stored just below 0.35 and gives
  // "0.3"; -0.0 keeps its minus sign.
  const Case cases[] = {
      {5, "5.0"},
      {static_cast<double>(87.26f), "87.3"},
      {0, "0.0"},
      {-0.0, "-0.0"},
      {0.25, "0.2"},  // exactly half: to the even digit
      {0.35, "0.3"},  // the double below 0.35
      {-12.54, "-12.5"},
      {123456.78, "123456.8"},
      {std::nan(""), "NaN"},
      {inf, "+Inf"},
      {-inf, "-Inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatSpeed(c.speed), c.want) << c.speed;
}

}  // namespace
}  // namespace position::flirttcmsclient
