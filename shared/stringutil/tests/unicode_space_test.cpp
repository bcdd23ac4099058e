#include "shared/stringutil/unicode_space.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace position::stringutil {
namespace {

TEST(TrimUnicodeSpace, AsciiAndUnicodeWhiteSpace) {
  struct Case {
    std::string text, want;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"  a b  ", "a b"},
      {"\t\n\v\f\r a \r\n", "a"},
      {"\xC2\x85\xC2\xA0"
       "a"
       "\xE1\x9A\x80",
       "a"},
      {"\xE2\x80\x80\xE2\x80\x8A"
       "a"
       "\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80",
       "a"},
      {"\xE2\x80\x8B"
       "a",
       "\xE2\x80\x8B"
       "a"},  // zero-width space is not white space
      {"\x85"
       "a"
       "\xA0",
       "\x85"
       "a"
       "\xA0"},  // lone bytes are not UTF-8 white space
      {std::string("\0a\0", 3), std::string("\0a\0", 3)},
      {" \xC2\xA0 ", ""},
      {"a\xE2\x80", "a\xE2\x80"},  // a cut space at the end stays
      {"\xE0\x80\xA0"
       "a",
       "\xE0\x80\xA0"
       "a"},                             // an overlong blank is not a blank
      {"\xE2\x80\xA8\xE2\x80\xA8", ""},  // only separators
  };
  for (const Case& c : cases) EXPECT_EQ(TrimUnicodeSpace(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace position::stringutil
