/*
 * Applies the header's ASCII case helpers to whole texts, compares texts case-blind one byte at a
 * time, and trims ASCII white space by returning a view into the caller's text, valid only while
 * that text lives.
 */
#include "shared/stringutil/text_case.h"

namespace position::stringutil {

std::string ToUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToUpper(c);
  return out;
}

std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToLower(c);
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToUpper(a[i]) != ToUpper(b[i])) return false;
  }
  return true;
}

std::string_view TrimSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kSpace);
  // For " ab ", first is 1 and last is 2, so substr(1, 2) yields "ab".
  return text.substr(first, last - first + 1);
}

}  // namespace position::stringutil
