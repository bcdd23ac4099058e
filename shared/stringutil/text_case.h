// ASCII case conversion, case-blind comparison and white-space trimming for settings, identity
// texts and protocol words. Only ASCII letters change case: the words and identifiers the service
// compares are ASCII, and the result never depends on the locale.
#pragma once

#include <string>
#include <string_view>

namespace position::stringutil {

// `c` in upper (lower) case when it is an ASCII letter, otherwise unchanged.
constexpr char ToUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char ToLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ToUpper(std::string_view text);
std::string ToLower(std::string_view text);
// Whether `a` and `b` are the same text when an ASCII letter matches itself in either case.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// `text` without leading and trailing blanks, tabs, line breaks, vertical tabs and form feeds.
std::string_view TrimSpace(std::string_view text);

}  // namespace position::stringutil
