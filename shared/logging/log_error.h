// Make an error and log it at error level in one step.
#pragma once

#include "shared/errors/error.h"
#include "shared/errors/result.h"

namespace position::logging {

// An error with the formatted text, logged at error level with no fields.
errors::Error LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Success in, success out and nothing logged. An error in: a new error "<formatted>: <its text>"
// that keeps it as its cause, logged at error level with no fields.
errors::Result<void> WrapAndLogError(const errors::Result<void>& result, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace position::logging
