/*
 * Formats into a stack buffer first and only allocates for longer results, formatting a second
 * time into a string sized from the first count.
 */
#include "shared/stringutil/sprintf.h"

#include <cstdio>

namespace position::stringutil {

std::string VSprintf(const char* format, va_list args) {
  char small[256];
  va_list copy;
  // The first pass uses up the copy, which leaves args whole for the second.
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n), '\0');
  std::vsnprintf(out.data(), out.size() + 1, format, args);
  return out;
}

std::string Sprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = VSprintf(format, args);
  va_end(args);
  return out;
}

}  // namespace position::stringutil
