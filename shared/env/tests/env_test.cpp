/*
 * Table tests for ParseBool: yes, true and 1 must give true, and no, false and 0 must give false,
 * in any letter case and with blanks around them. Any other text, the empty string included, must
 * give no value.
 */
#include "shared/env/env.h"

#include <gtest/gtest.h>

namespace position::env {
namespace {

TEST(ParseBool, AcceptsTheSixWordsInAnyCaseWithBlanks) {
  struct Case {
    const char* text;
    bool want;
  };
  const Case cases[] = {
      {"YES", true},    {"yes", true},    {"Yes", true},      {"TRUE", true},
      {"true", true},   {" true ", true}, {"\ttRuE\n", true}, {"1", true},
      {" 1", true},     {"NO", false},    {"no", false},      {"False", false},
      {"FALSE", false}, {"0", false},     {"\r\n0\t", false}, {"  nO  ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseBool(c.text), c.want) << '"' << c.text << '"';
}

TEST(ParseBool, AnyOtherWordIsNone) {
  for (const char* bad : {"On", "", "   ", "2", "y", "yes please", "TRUE1"}) {
    EXPECT_EQ(ParseBool(bad), std::nullopt) << '"' << bad << '"';
  }
}

}  // namespace
}  // namespace position::env
