// Settings from environment variables: text, strict booleans and durations, and the equipment
// variant flag.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/errors/result.h"

namespace env {

// The variable's value when it is set (the empty text included), else `defaultValue`.
std::string GetEnvOrDefault(const std::string& varName, const std::string& defaultValue);

// YES/TRUE/1 or NO/FALSE/0 in any case with blanks around them. Any other word, the empty text
// included, is a fatal configuration error: the registered exit clean-ups run, the message
// "Found wrong value for <name>. Expected YES, NO, TRUE, FALSE" goes to standard error, and the
// process ends with exit status 2.
bool GetEnvOrDefaultBool(const std::string& varName, bool defaultValue);

// The boolean word of `text` by the rule above, or nothing when it is not one: for callers that
// report a bad value instead of ending the process.
std::optional<bool> ParseBool(std::string_view text);

// A clean-up that must run before a fatal configuration error ends the process (main registers the
// chain monitoring stop). Clean-ups run newest first.
void AddExitCleanup(std::function<void()> cleanup);

// Not set: no duration. Set and valid: the duration. Set and invalid: the error, which names the
// text.
errors::Result<std::optional<std::chrono::nanoseconds>> GetEnvDuration(const std::string& varName);

// Reads a duration in the common notation: [-+]? then one or more <number>[.<fraction>]<unit> with
// the units ns, us, µs, μs, ms, s, m, h; a bare 0 is zero. Overflow is an error.
errors::Result<std::chrono::nanoseconds> ParseDuration(std::string_view text);

// True unless the equipment variant flag is exactly "NO".
bool IsWex2();

}  // namespace env
