// Whole writes to a file descriptor. A write() or send() may take only part of the bytes (a full
// pipe or socket buffer, a signal), and every caller wants all of them or a clear failure.
#pragma once

#include <string_view>

#include "shared/errors/result.h"

namespace position::fdio {

// Writes every byte of `bytes` to `fd`, going on after short writes and interrupted calls. On
// failure the error's text is the system's text for the cause ("No space left on device"); a call
// that writes nothing and reports nothing counts as an input/output error.
errors::Result<void> WriteAll(int fd, std::string_view bytes);

// The same for a connected socket through send(): a peer that has gone is an error ("Broken
// pipe"), never a SIGPIPE that would end the process.
errors::Result<void> SendAll(int fd, std::string_view bytes);

}  // namespace position::fdio
