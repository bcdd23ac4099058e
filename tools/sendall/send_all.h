// Writes a whole byte string to a connected socket, for the project's stand-in peers (ccusim,
// itsink).
#pragma once

#include <string_view>

namespace sendall {

// Sends every byte, going on after partial writes and interrupted calls; false once the peer has
// gone or the socket fails. Never raises SIGPIPE.
bool SendAll(int fd, std::string_view bytes);

}  // namespace sendall
