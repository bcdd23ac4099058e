/*
 * Decodes one UTF-8 sequence: the lead byte sets the length and the smallest code point that
 * length may carry, each continuation byte adds six bits, and out-of-range results are refused;
 * RuneCount steps through a text with it.
 */
#include "shared/stringutil/utf8.h"

namespace position::stringutil {

DecodedRune DecodeRune(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
  std::size_t size;
  char32_t rune;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    size = 2, rune = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    size = 3, rune = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    size = 4, rune = b0 & 0x07, min = 0x10000;
  } else {
    return {kRuneError, 1};
  }
  if (text.size() < size) return {kRuneError, 1};
  for (std::size_t i = 1; i < size; ++i) {
    const unsigned char b = byte(i);
    if ((b & 0xC0) != 0x80) return {kRuneError, 1};
    rune = (rune << 6) | (b & 0x3F);
  }
  // For example E0 80 80 folds to 0, below min 0x800, so this overlong form yields kRuneError.
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return {kRuneError, 1};
  return {rune, size};
}

std::size_t RuneCount(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    const unsigned char b = static_cast<unsigned char>(text[0]);
    text.remove_prefix(b < 0x80 ? 1 : DecodeRune(text).size);
    ++count;
  }
  return count;
}

}  // namespace position::stringutil
