#include "shared/stringutil/text_case.h"

#include <gtest/gtest.h>

namespace position::stringutil {
namespace {

TEST(TextCase, ChangesOnlyAsciiLetters) {
  EXPECT_EQ(ToUpper("flirt_3 äx"), "FLIRT_3 äX");
  EXPECT_EQ(ToLower("DeVeLoPmEnT Ä"), "development Ä");
  EXPECT_EQ(ToUpper(""), "");
}

TEST(TextCase, SingleCharactersAtTheEdgesOfTheLetterRanges) {
  // '@' and '[' sit next to 'A' and 'Z', '`' and '{' next to 'a' and 'z'.
  const std::string_view in = "@AZ[`az{\xc4\xe4";
  const std::string_view upper = "@AZ[`AZ{\xc4\xe4";
  const std::string_view lower = "@az[`az{\xc4\xe4";
  for (std::size_t i = 0; i < in.size(); ++i) {
    EXPECT_EQ(ToUpper(in[i]), upper[i]) << i;
    EXPECT_EQ(ToLower(in[i]), lower[i]) << i;
  }
  EXPECT_EQ(ToUpper(in), upper);
  EXPECT_EQ(ToLower(in), lower);
}

TEST(TextCase, EqualsIgnoreCase) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] =
      {
          {"", "", true},           {"gpgsa", "GPGSA", true}, {"4f", "4F", true},
          {"Flirt", "fLIRT", true}, {"4f", "4e", false},      {"GPGSA", "GPGSA ", false},
          {"@", "`", false},  // one apart like a letter pair, but not letters
          {"[", "{", false},        {"\xc4", "\xe4", false},  // Ä and ä in Latin-1 are not ASCII
      };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualsIgnoreCase(c.a, c.b), c.equal) << c.a << " ~ " << c.b;
    EXPECT_EQ(EqualsIgnoreCase(c.b, c.a), c.equal) << c.b << " ~ " << c.a;
  }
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
}  // namespace position::stringutil
