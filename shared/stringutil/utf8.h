// Decoding one UTF-8 sequence at a time, for the quoting and JSON escaping of texts and the column
// counting of log texts.
#pragma once

#include <cstddef>
#include <string_view>

namespace position::stringutil {

inline constexpr char32_t kRuneError = 0xFFFD;

struct DecodedRune {
  char32_t rune;     // kRuneError for a byte that does not start a valid sequence
  std::size_t size;  // bytes consumed: 1 to 4, and 1 for an invalid byte
};

// Decodes the sequence at the start of a non-empty `text`. Overlong forms, surrogates, code points
// above U+10FFFF and cut sequences are invalid and consume a single byte.
DecodedRune DecodeRune(std::string_view text);

// The number of characters in `text`, each invalid byte counting as one.
std::size_t RuneCount(std::string_view text);

}  // namespace position::stringutil
