/*
 * Checks Quote against a table of inputs and their expected quoted forms, one case per kind of
 * escape.
 */
#include "shared/stringutil/quote.h"

#include <gtest/gtest.h>

namespace position::stringutil {
namespace {

TEST(Quote, EscapesWhatWouldBreakTheLineOrHideBytes) {
  struct Case {
    std::string in, want;
  };
  // The cut \xe2\x82 and the overlong \xc0\xaf are escaped byte by byte, while an encoded U+FFFD
  // stays as it is.
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {R"(say "hi" \o/)", R"("say \"hi\" \\o/")"},
      {"a\nb\r\tc", R"("a\nb\r\tc")"},
      {std::string("\a\b\f\v\x01\x1f\x7f", 7), R"("\a\b\f\v\x01\x1f\x7f")"},
      {std::string("nul\0byte", 8), R"("nul\x00byte")"},
      {"Zürich µs 日本", "\"Zürich µs 日本\""},
      {"\xff\xfe cut \xe2\x82", R"("\xff\xfe cut \xe2\x82")"},
      {"\xc0\xaf overlong", R"("\xc0\xaf overlong")"},
      {"next\xc2\x85line \xe2\x80\xa8 \xe2\x80\xa9", R"("next\u0085line \u2028 \u2029")"},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace position::stringutil
