/*
 * Maps a control, quote or backslash byte to the letter written after a backslash, and returns 0
 * so callers can tell when a byte needs another form.
 */
#include "shared/stringutil/escape_letter.h"

namespace position::stringutil {

char BackslashEscapeLetter(unsigned char c) {
  switch (c) {
    case '\a':
      return 'a';
    case '\b':
      return 'b';
    case '\f':
      return 'f';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    case '\v':
      return 'v';
    case '"':
      return '"';
    case '\\':
      return '\\';
    default:
      return 0;
  }
}

}  // namespace position::stringutil
