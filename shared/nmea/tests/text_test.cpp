// Text helpers: joining parts, and the short zero-padded texts of times and dates.
#include "shared/nmea/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace position::nmea {
namespace {

// Concat puts the separator only between parts, so no parts gives an empty text and a single part
// comes back unchanged.
TEST(Helpers, ConcatAndZeroPadding) {
  EXPECT_EQ(Concat("-", {"2023", "12", "31"}), "2023-12-31");
  EXPECT_EQ(Concat(":", {}), "");
  EXPECT_EQ(Concat(", ", {"a"}), "a");

  struct Case {
    int value;
    int width;
    std::string want;
  };
  // The width is a minimum, so wider values keep all their digits, and a minus sign counts toward
  // it: -5 at width 3 gets one zero after the sign.
  for (const Case& c : std::vector<Case>{{5, 2, "05"},
                                         {12, 2, "12"},
                                         {123, 2, "123"},
                                         {0, 3, "000"},
                                         {7, 3, "007"},
                                         {-1, 2, "-1"},
                                         {-5, 3, "-05"},
                                         {1000, 3, "1000"}}) {
    EXPECT_EQ(ShortText().Char('x').ZeroPadded(c.value, c.width).View(), "x" + c.want) << c.value;
  }
}

TEST(ShortText, BuildsFixedFormTextsAndNeverOverruns) {
  EXPECT_EQ(ShortText().ZeroPadded(9, 2).Char(':').ZeroPadded(5, 3).Char('Z').View(), "09:005Z");
  ShortText full;
  // Each round needs twelve characters (eleven for INT_MIN, then 'x'), 240 in all. A number that
  // no longer fits in the 80 is skipped whole, so only complete numbers appear at the start.
  for (int k = 0; k < 20; ++k) full.ZeroPadded(INT_MIN, 9).Char('x');
  EXPECT_LE(full.View().size(), 80u);
  EXPECT_TRUE(full.View().starts_with("-2147483648x-2147483648x"));
}

}  // namespace
}  // namespace position::nmea
