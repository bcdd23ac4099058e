// The words of settings: strict booleans and durations, as the service reads them from the
// environment.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "shared/errors/result.h"

namespace position::env {

// YES/TRUE/1 or NO/FALSE/0 in any case with blanks around them; any other word, the empty text
// included, is none.
std::optional<bool> ParseBool(std::string_view text);

// Reads a duration in the common notation: [-+]? then one or more <number>[.<fraction>]<unit> with
// the units ns, us, µs, μs, ms, s, m, h; a bare 0 is zero. Overflow is an error.
errors::Result<std::chrono::nanoseconds> ParseDuration(std::string_view text);

}  // namespace position::env
