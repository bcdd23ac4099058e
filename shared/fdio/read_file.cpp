/*
 * Reads a whole regular file under a byte limit. It opens without blocking, uses fstat to check
 * the type and the declared size, then reads in 64 KiB chunks until end of file. The bytes
 * actually read are counted against the limit, because the declared size can differ from the
 * content. Each failure becomes an error with the system's text or with a kind.
 */
#include "shared/fdio/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "shared/stringutil/sprintf.h"

namespace position::fdio {
namespace {

errors::Error SystemError(const char* op, const std::string& path, int err) {
  return errors::Error(stringutil::Sprintf("%s %s: %s", op, path.c_str(),
                                           std::generic_category().message(err).c_str()));
}

errors::Error TooLarge(const std::string& path, std::size_t maxBytes) {
  return errors::Error(stringutil::Sprintf("read %s: more than %zu bytes", path.c_str(), maxBytes),
                       errors::Kind::kTooLarge);
}

}  // namespace

errors::Result<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes) {
  // O_NONBLOCK keeps open from waiting on a FIFO without a writer; the type check below then
  // refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return SystemError("open", path, errno);
  struct FdCloser {
    int fd;
    // Closes the descriptor on every return that follows.
    ~FdCloser() { ::close(fd); }
  } closer{fd};

  struct stat st {};
  if (::fstat(fd, &st) != 0) return SystemError("stat", path, errno);
  if (S_ISDIR(st.st_mode)) return SystemError("read", path, EISDIR);
  if (!S_ISREG(st.st_mode)) {
    return errors::Error("read " + path + ": not a regular file", errors::Kind::kNotRegularFile);
  }
  // An early refusal based on the declared size. A file that holds more than it declares is caught
  // in the loop.
  if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) return TooLarge(path, maxBytes);

  std::string content;
  content.reserve(static_cast<std::size_t>(st.st_size));
  char buf[64 * 1024];
  for (;;) {
    // One byte more than the room left shows a file that has grown past the limit.
    const std::size_t want = std::min(sizeof buf, maxBytes - content.size() + 1);
    const ssize_t n = ::read(fd, buf, want);
    if (n == 0) break;
    if (n < 0) {
      // Interrupted before any byte was read, so the read is simply tried again.
      if (errno == EINTR) continue;
      return SystemError("read", path, errno);
    }
    if (content.size() + static_cast<std::size_t>(n) > maxBytes) return TooLarge(path, maxBytes);
    content.append(buf, static_cast<std::size_t>(n));
  }
  return content;
}

}  // namespace position::fdio
