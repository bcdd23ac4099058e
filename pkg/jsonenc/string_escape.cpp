#include "pkg/jsonenc/string_escape.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace jsonenc {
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

void AppendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  out += kHex[(code >> 12) & 0xF];
  out += kHex[(code >> 8) & 0xF];
  out += kHex[(code >> 4) & 0xF];
  out += kHex[code & 0xF];
}

bool InRange(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

// Length of the well-formed UTF-8 sequence at the start of `s` (which starts with a byte of 0x80 or
// more), or 0 when it is not one.
std::size_t ValidSequenceLength(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  const auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < s.size() && InRange(b(i), lo, hi);
  };
  if (InRange(c, 0xC2, 0xDF)) return cont(1) ? 2 : 0;
  if (c == 0xE0) return cont(1, 0xA0, 0xBF) && cont(2) ? 3 : 0;
  if (InRange(c, 0xE1, 0xEC) || InRange(c, 0xEE, 0xEF)) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;  // no surrogates
  if (c == 0xF0) return cont(1, 0x90, 0xBF) && cont(2) && cont(3) ? 4 : 0;
  if (InRange(c, 0xF1, 0xF3)) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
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

void AppendString(std::string& out, std::string_view s) {
  out += '"';
  std::size_t i = 0;
  while (true) {
    const std::size_t special = FindSpecial(s, i);
    out.append(s.data() + i, special - i);
    if (special == s.size()) break;
    i = special;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const std::size_t len = ValidSequenceLength(s.substr(i));
      if (len == 0) {
        out += "\\ufffd";
        i += 1;
      } else if (len == 3 && c == 0xE2 && s[i + 1] == '\x80' &&
                 (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
        out += s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
        i += 3;
      } else {
        out.append(s.data() + i, len);
        i += len;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        AppendUnicodeEscape(out, c);
        break;  // other controls, <, >, &
    }
    i += 1;
  }
  out += '"';
}

}  // namespace jsonenc
