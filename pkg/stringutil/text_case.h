// ASCII case conversion and white-space trimming for settings and identity texts. Only ASCII
// letters change case: the words and identifiers the service compares are ASCII.
#pragma once

#include <string>
#include <string_view>

namespace stringutil {

std::string ToUpper(std::string_view text);
std::string ToLower(std::string_view text);
// `text` without leading and trailing blanks, tabs, line breaks, vertical tabs and form feeds.
std::string_view TrimSpace(std::string_view text);

}  // namespace stringutil
