/*
 * Tests DecodeRune on single sequences and RuneCount on whole strings, covering valid UTF-8 of
 * each length and the kinds of malformed input.
 */
#include "shared/stringutil/utf8.h"

#include <gtest/gtest.h>

namespace position::stringutil {
namespace {

TEST(Utf8, DecodesValidSequencesAndRejectsBadOnesByteByByte) {
  struct Case {
    std::string in;
    char32_t rune;
    std::size_t size;
  };
  // Every malformed case expects kRuneError with size 1, so a caller steps one byte and rereads
  // the rest; \xe2\x41\x41 thus leaves two 'A's.
  const Case cases[] = {
      {"A", U'A', 1},
      {"\xc2\xb5", U'\u00b5', 2},
      {"\xce\xbc", U'\u03bc', 2},
      {"\xe2\x82\xac", U'\u20ac', 3},
      {"\xf0\x9f\x9a\x86", U'\U0001f686', 4},
      {"\x80", kRuneError, 1},              // lone continuation byte
      {"\xc0\x80", kRuneError, 1},          // overlong
      {"\xe0\x80\x80", kRuneError, 1},      // overlong
      {"\xed\xa0\x80", kRuneError, 1},      // surrogate
      {"\xf4\x90\x80\x80", kRuneError, 1},  // above U+10FFFF
      {"\xe2\x82", kRuneError, 1},          // cut short
      {"\xe2\x41\x41", kRuneError, 1},      // not a continuation
  };
  for (const auto& c : cases) {
    const DecodedRune r = DecodeRune(c.in);
    EXPECT_EQ(r.rune, c.rune) << c.in;
    EXPECT_EQ(r.size, c.size) << c.in;
  }
}

TEST(Utf8, RuneCountCountsCharactersAndEachBadByte) {
  EXPECT_EQ(RuneCount(""), 0u);
  EXPECT_EQ(RuneCount("abc"), 3u);
  EXPECT_EQ(RuneCount("Zürich"), 6u);
  EXPECT_EQ(RuneCount("\xff\xfe"), 2u);
  // The cut sequence counts as two, one per bad byte, plus 'a'.
  EXPECT_EQ(RuneCount("a\xe2\x82"), 3u);
}

}  // namespace
}  // namespace position::stringutil
