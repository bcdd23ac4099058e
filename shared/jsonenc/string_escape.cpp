#include "shared/jsonenc/string_escape.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "shared/stringutil/escape_letter.h"
#include "shared/stringutil/utf8.h"

namespace position::jsonenc {
namespace {

// Bytes that cannot be copied as they are: controls, quote, backslash, <, >, & and every byte of a
// multi-byte sequence (which must be checked).
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  for (int c = 0x80; c < 0x100; ++c) t[c] = true;
  t['"'] = t['\\'] = t['<'] = t['>'] = t['&'] = true;
  return t;
}();

constexpr char kHex[] = "0123456789abcdef";

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

constexpr std::uint64_t HasZeroByte(std::uint64_t w) { return (w - kOnes) & ~w & kHighs; }
constexpr std::uint64_t HasByte(std::uint64_t w, unsigned char c) {
  return HasZeroByte(w ^ (kOnes * c));
}

// Whether any of the 8 bytes is special (see kSpecial); checked a word at a time because most
// texts, keys above all, have no special byte at all.
constexpr bool AnySpecial(std::uint64_t w) {
  const std::uint64_t below20 = (w - kOnes * 0x20) & ~w & kHighs;
  return ((w & kHighs) | below20 | HasByte(w, '"') | HasByte(w, '\\') | HasByte(w, '<') |
          HasByte(w, '>') | HasByte(w, '&')) != 0;
}

// Whether the byte whose C escape letter is `letter` (0 for none) is written with it.
bool HasJsonEscape(char letter, BackspaceAndFormFeed form) {
  switch (letter) {
    case 0:
    case 'a':
    case 'v':
      return false;
    case 'b':
    case 'f':
      return form == BackspaceAndFormFeed::kShortEscapes;
    default:
      return true;
  }
}

void AppendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  out += kHex[(code >> 12) & 0xF];
  out += kHex[(code >> 8) & 0xF];
  out += kHex[(code >> 4) & 0xF];
  out += kHex[code & 0xF];
}

// The index of the first special byte at or after `i`, or the size when there is none.
std::size_t FindSpecial(std::string_view s, std::size_t i) {
  const std::size_t n = s.size();
  for (; n - i >= 8; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (AnySpecial(w)) break;
  }
  if (n - i < 8 && i < n) {
    std::uint64_t w = kOnes * 'a';  // the tail, padded with plain bytes
    std::memcpy(&w, s.data() + i, n - i);
    if (!AnySpecial(w)) return n;
  }
  for (; i < n; ++i) {
    if (kSpecial[static_cast<unsigned char>(s[i])]) return i;
  }
  return n;
}

}  // namespace

void AppendString(std::string& out, std::string_view s, BackspaceAndFormFeed form) {
  out += '"';
  std::size_t i = 0;
  while (true) {
    const std::size_t special = FindSpecial(s, i);
    out.append(s.data() + i, special - i);
    if (special == s.size()) break;
    i = special;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const stringutil::DecodedRune r = stringutil::DecodeRune(s.substr(i));
      if (r.rune == stringutil::kRuneError && r.size == 1) {
        out += "\\ufffd";
      } else if (r.rune == 0x2028 || r.rune == 0x2029) {
        out += r.rune == 0x2028 ? "\\u2028" : "\\u2029";
      } else {
        out.append(s.data() + i, r.size);
      }
      i += r.size;
      continue;
    }
    const char letter = stringutil::BackslashEscapeLetter(c);
    if (HasJsonEscape(letter, form)) {
      out += '\\';
      out += letter;
    } else {
      AppendUnicodeEscape(out, c);  // other controls, <, >, &
    }
    i += 1;
  }
  out += '"';
}

}  // namespace position::jsonenc
