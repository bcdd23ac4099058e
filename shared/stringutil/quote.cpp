/*
 * Quotes a text on one line. ASCII goes byte by byte, and other bytes are decoded as UTF-8. Bad
 * bytes, C1 controls and line separators become hex escapes, and other characters are copied.
 */
#include "shared/stringutil/quote.h"

#include "shared/stringutil/escape_letter.h"
#include "shared/stringutil/utf8.h"

namespace position::stringutil {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendHexEscape(std::string& out, char prefix, char32_t value, int digits) {
  out += '\\';
  out += prefix;
  // Writes `digits` hex digits, high nibble first: value 0x1f with 2 digits reads shift 4 then
  // shift 0, giving \x1f.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

}  // namespace

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    const unsigned char b = static_cast<unsigned char>(text[0]);
    if (b < 0x80) {
      if (const char letter = BackslashEscapeLetter(b); letter != 0) {
        out += '\\';
        out += letter;
      } else if (b >= 0x20 && b < 0x7F) {
        out += static_cast<char>(b);
      } else {
        AppendHexEscape(out, 'x', b, 2);
      }
      text.remove_prefix(1);
      continue;
    }
    const DecodedRune r = DecodeRune(text);
    // Only size 1 marks a bad byte; a real U+FFFD decodes with size 3 and is copied as it is.
    if (r.rune == kRuneError && r.size == 1) {
      AppendHexEscape(out, 'x', b, 2);
    } else if (r.rune < 0xA0 || r.rune == 0x2028 || r.rune == 0x2029) {
      AppendHexEscape(out, 'u', r.rune, 4);
    } else {
      out.append(text.substr(0, r.size));
    }
    text.remove_prefix(r.size);
  }
  out += '"';
}

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  AppendQuoted(out, text);
  return out;
}

}  // namespace position::stringutil
