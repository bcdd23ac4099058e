/*
 * Parses the boolean words of settings. The text is upper-cased, trimmed, then matched against
 * three true and three false words.
 */
#include "shared/env/env.h"

#include <string>

#include "shared/stringutil/text_case.h"

namespace position::env {

std::optional<bool> ParseBool(std::string_view text) {
  const std::string upper = stringutil::ToUpper(std::string(text));
  // word views into upper, which must outlive it.
  const std::string_view word = stringutil::TrimSpace(upper);
  if (word == "YES" || word == "TRUE" || word == "1") return true;
  if (word == "NO" || word == "FALSE" || word == "0") return false;
  return std::nullopt;
}

}  // namespace position::env
