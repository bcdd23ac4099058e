// A text in double quotes with escapes, so that it stays on one line and shows what it holds:
// for settings named in error texts and for log field values that need quoting.
#pragma once

#include <string>
#include <string_view>

namespace position::stringutil {

// Writes `text` between double quotes. Escaped: the quote and the backslash (with a backslash),
// \a \b \f \n \r \t \v, other control characters and bytes that are not valid UTF-8 as \xHH, the
// C1 controls and the line and paragraph separators as \u00HH / \u2028 / \u2029. Every other
// character is written as it is.
void AppendQuoted(std::string& out, std::string_view text);
std::string Quote(std::string_view text);

}  // namespace position::stringutil
