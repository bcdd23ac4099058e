// printf-style formatting into a std::string, for the log and error texts that the service writes
// in C format notation.
#pragma once

#include <cstdarg>
#include <string>

namespace position::stringutil {

std::string Sprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string VSprintf(const char* format, va_list args);

}  // namespace position::stringutil
