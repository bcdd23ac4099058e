/*
 * WriteAll and SendAll share one loop that calls write or send until every byte is taken, dropping
 * from the front whatever each call wrote. Send uses MSG_NOSIGNAL, so a peer that has gone yields
 * an error instead of SIGPIPE.
 */
#include "shared/fdio/write_all.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace position::fdio {
namespace {

template <class Call>
errors::Result<void> WriteAllWith(std::string_view bytes, Call call) {
  while (!bytes.empty()) {
    const ssize_t n = call(bytes);
    if (n < 0 && errno == EINTR) continue;
    // A call that returns 0 sets no errno, so it is reported with EIO's text.
    if (n <= 0) return errors::Error(std::generic_category().message(n < 0 ? errno : EIO));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

errors::Result<void> WriteAll(int fd, std::string_view bytes) {
  return WriteAllWith(bytes, [fd](std::string_view b) { return ::write(fd, b.data(), b.size()); });
}

errors::Result<void> SendAll(int fd, std::string_view bytes) {
  return WriteAllWith(
      bytes, [fd](std::string_view b) { return ::send(fd, b.data(), b.size(), MSG_NOSIGNAL); });
}

}  // namespace position::fdio
