/*
 * Sends in a loop, dropping each partial write's prefix from the view until nothing is left.
 */
#include "tools/sendall/send_all.h"

#include <sys/socket.h>

#include <cerrno>

namespace sendall {

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes or any error but EINTR ends it with false.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace sendall
