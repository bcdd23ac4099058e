/*
 * Checks that case conversion changes only ASCII letters, leaving the two-byte ä and Ä, digits and
 * underscores alone, and that TrimSpace strips the six whitespace characters only at the ends.
 */
#include "pkg/stringutil/text_case.h"

#include <gtest/gtest.h>

namespace stringutil {
namespace {

TEST(TextCase, ChangesOnlyAsciiLetters) {
  EXPECT_EQ(ToUpper("flirt_3 äx"), "FLIRT_3 äX");
  EXPECT_EQ(ToLower("DeVeLoPmEnT Ä"), "development Ä");
  EXPECT_EQ(ToUpper(""), "");
}

TEST(TextCase, TrimSpaceRemovesBlanksAtBothEndsOnly) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"  yes  ", "yes"}, {"\t\n\v\f\rno\r\n", "no"}, {"a b", "a b"}, {"   ", ""}, {"", ""},
      {"x", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace stringutil
