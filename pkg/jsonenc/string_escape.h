// JSON string texts: the escapes JSON needs (quote, backslash, control characters), the characters
// <, > and & as \u003c, \u003e and \u0026, the separators U+2028 and U+2029 as \u2028 and \u2029,
// and each byte that does not start a valid UTF-8 sequence as the replacement character, \ufffd.
#pragma once

#include <string>
#include <string_view>

namespace jsonenc {

// Appends `s` as a quoted JSON string.
void AppendString(std::string& out, std::string_view s);

}  // namespace jsonenc
