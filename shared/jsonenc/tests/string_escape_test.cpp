// String texts: escapes JSON needs, the HTML-safe escapes, the line separators, and invalid UTF-8.
#include "shared/jsonenc/string_escape.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace position::jsonenc {
namespace {

// One input with its expected text. The log form is compared against `log` when it is set and
// otherwise against `out`, so only cases involving backspace or form feed need the fourth entry.
struct Case {
  const char* name;
  std::string in;
  std::string out;  // without the quotes, in message bodies
  // In log records, where it differs from `out`: backspace and form feed as \u0008 and \u000c.
  std::optional<std::string> log = std::nullopt;
};

TEST(AppendString, Table) {
  using namespace std::string_literals;
  const Case cases[] = {
      {"empty", "", ""},
      {"plain", "GNSS1", "GNSS1"},
      {"quote and backslash", R"(a"b\c)", R"(a\"b\\c)"},
      {"html characters", "<a>&b", R"(\u003ca\u003e\u0026b)"},
      {"short control escapes", "\n\r\t\b\f", R"(\n\r\t\b\f)", R"(\n\r\t\u0008\u000c)"},
      {"backspace and form feed amid text", "a\bb\fc", R"(a\bb\fc)", R"(a\u0008b\u000cc)"},
      {"other controls", "\x01\x1f"s + "\0"s, R"(\u0001\u001f\u0000)"},
      {"C-only escapes are not JSON's", "\a\v", R"(\u0007\u000b)"},
      {"controls next to the word-sized scan", "12345678\x1f\b", R"(12345678\u001f\b)",
       R"(12345678\u001f\u0008)"},
      {"special byte after a long plain run", "0123456789abcdef<", R"(0123456789abcdef\u003c)"},
      {"delete is plain", "\x7f", "\x7f"},
      {"slash is plain", "14:16:16Z/x", "14:16:16Z/x"},
      {"two-byte utf-8", "Z\xc3\xbcrich", "Z\xc3\xbcrich"},
      {"three-byte utf-8", "\xe2\x82\xac", "\xe2\x82\xac"},
      {"four-byte utf-8", "\xf0\x9d\x84\x9e", "\xf0\x9d\x84\x9e"},
      {"replacement character itself", "\xef\xbf\xbd", "\xef\xbf\xbd"},
      {"line separator", "a\xe2\x80\xa8z", R"(a\u2028z)"},
      {"paragraph separator", "\xe2\x80\xa9", R"(\u2029)"},
      {"next to the separators", "\xe2\x80\xa7\xe2\x80\xaa", "\xe2\x80\xa7\xe2\x80\xaa"},
      {"lone high byte", "a\xffz", R"(a\ufffdz)"},
      {"lone continuation byte", "\x80", R"(\ufffd)"},
      {"truncated at the end", "a\xc3", R"(a\ufffd)"},
      {"truncated three-byte sequence", "\xe2\x82x", R"(\ufffd\ufffdx)"},
      {"overlong encoding", "\xc0\x80", R"(\ufffd\ufffd)"},
      {"overlong three-byte", "\xe0\x80\xaf", R"(\ufffd\ufffd\ufffd)"},
      {"encoded surrogate", "\xed\xa0\x80", R"(\ufffd\ufffd\ufffd)"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", R"(\ufffd\ufffd\ufffd\ufffd)"},
      {"latin-1 text", "Gen\xe8ve", R"(Gen\ufffdve)"},
      {"C1 control is plain", "\xc2\x85", "\xc2\x85"},
      {"valid sequence right after an invalid byte", "\xff\xc3\xbc", "\\ufffd\xc3\xbc"},
  };
  // The expected text in its quotes.
  const auto quoted = [](std::string_view inner) {
    // AppendString writes the quotes itself, so each expected inner text is wrapped in quotes
    // before comparing.
    std::string q = "\"";
    q += inner;
    q += '"';
    return q;
  };
  // Each case runs three times: with the default form, with kShortEscapes named explicitly (which
  // must give the same bytes), and with kUnicodeEscapes for log records.
  for (const auto& c : cases) {
    std::string body;
    AppendString(body, c.in);
    EXPECT_EQ(body, quoted(c.out)) << c.name;
    std::string explicitBody;
    AppendString(explicitBody, c.in, BackspaceAndFormFeed::kShortEscapes);
    EXPECT_EQ(explicitBody, body) << c.name;
    std::string log;
    AppendString(log, c.in, BackspaceAndFormFeed::kUnicodeEscapes);
    EXPECT_EQ(log, quoted(c.log ? *c.log : c.out)) << c.name;
  }
}

// AppendString adds to what `out` already holds rather than replacing it, which the writer relies
// on when it appends each value after earlier text.
TEST(AppendString, AppendsAfterExistingText) {
  std::string out = "x:";
  AppendString(out, "<y>");
  EXPECT_EQ(out, R"(x:"\u003cy\u003e")");
}

}  // namespace
}  // namespace position::jsonenc
