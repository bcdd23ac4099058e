// Trimming of Unicode white space in UTF-8 texts that peers send (NMEA sentences, masterdata
// values), where a producer may pad with any white-space character, not only ASCII blanks.
#pragma once

#include <string_view>

namespace position::stringutil {

// `text` without leading and trailing white space: the ASCII blanks (space, tab, line feed,
// vertical tab, form feed, carriage return) and the other Unicode white-space characters in their
// UTF-8 form (U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
// Bytes that are not UTF-8 are never white space.
std::string_view TrimUnicodeSpace(std::string_view text);

}  // namespace position::stringutil
