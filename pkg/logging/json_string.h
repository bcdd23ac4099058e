// A text as a JSON string that is safe to embed in HTML and always valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace logging {

// Writes `text` in double quotes. Escaped: the quote and the backslash; \n, \r and \t; other
// control characters as \u00XX; <, > and & as \u003c, \u003e and \u0026; the line and paragraph
// separators as \u2028 and \u2029. Bytes that are not valid UTF-8 become \ufffd.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace logging
