// Make an error and log it at error level in one step.
#pragma once

#include <optional>

#include "pkg/errors/error.h"

namespace logging {

// An error with the formatted text, logged at error level with no fields.
errors::Error LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// No error in, no error out and nothing logged. Otherwise a new error "<formatted>: <err text>"
// that keeps `err` as its cause, logged at error level with no fields.
std::optional<errors::Error> WrapAndLogError(const std::optional<errors::Error>& err,
                                             const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace logging
