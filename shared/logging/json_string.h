// Texts in log records as JSON strings: safe to embed in HTML and always valid UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "shared/jsonenc/string_escape.h"

namespace position::logging {

// Writes `text` in double quotes with the escapes of jsonenc::AppendString, backspace and form feed
// as \u0008 and \u000c: the log has always written every control character other than \n, \r and
// \t that way, and tools that read it may match on those bytes.
inline void AppendJsonString(std::string& out, std::string_view text) {
  jsonenc::AppendString(out, text, jsonenc::BackspaceAndFormFeed::kUnicodeEscapes);
}

}  // namespace position::logging
