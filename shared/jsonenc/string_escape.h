// JSON string texts: the escapes JSON needs (quote, backslash, control characters), the characters
// <, > and & as \u003c, \u003e and \u0026, the separators U+2028 and U+2029 as \u2028 and \u2029,
// and each byte that does not start a valid UTF-8 sequence as the replacement character, \ufffd.
// Message bodies and log records both go through here.
#pragma once

#include <string>
#include <string_view>

namespace position::jsonenc {

// How backspace and form feed are written. Both forms are valid JSON; each output keeps the bytes
// its readers have always received: message bodies the short escapes \b and \f, log records
// \u0008 and \u000c like every other control character without a line or tab escape.
enum class BackspaceAndFormFeed { kShortEscapes, kUnicodeEscapes };

// Appends `s` as a quoted JSON string.
void AppendString(std::string& out, std::string_view s,
                  BackspaceAndFormFeed form = BackspaceAndFormFeed::kShortEscapes);

}  // namespace position::jsonenc
