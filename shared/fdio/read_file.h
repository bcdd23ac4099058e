// Whole reads of regular files that others put in place (masterdata, the environment file): bounded
// in size, and never waiting on something that is not a file.
#pragma once

#include <cstddef>
#include <string>

#include "shared/errors/result.h"

namespace position::fdio {

// The whole content of the regular file at `path` (symbolic links followed), at most `maxBytes`.
// Opening never waits (a FIFO does not block the reader), and anything but a regular file is
// refused. Errors: "open <path>: <cause>", "stat <path>: <cause>", "read <path>: <cause>" (a
// directory: "Is a directory"), "read <path>: not a regular file" (errors::Kind::kNotRegularFile)
// and "read <path>: more than <maxBytes> bytes" (errors::Kind::kTooLarge; also for a file that
// grows past the limit while it is read).
errors::Result<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes);

}  // namespace position::fdio
