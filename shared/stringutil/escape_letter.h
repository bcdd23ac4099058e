// The backslash escapes that C notation and JSON share, so that each quoting form writes them from
// one table.
#pragma once

namespace position::stringutil {

// The letter after the backslash in C notation for `c`: 'n' for a line feed, 't' for a tab, 'a',
// 'b', 'f', 'r' and 'v' for the other control characters that have one, '"' and '\\' for the quote
// and the backslash themselves; 0 for every other byte. JSON has the same escapes except \a and \v.
char BackslashEscapeLetter(unsigned char c);

}  // namespace position::stringutil
