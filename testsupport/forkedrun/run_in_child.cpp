/*
 * Forks a child that runs fn and writes its result into a pipe, while the parent reads the pipe to
 * end of file and then reaps the child.
 */
#include "testsupport/forkedrun/run_in_child.h"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shared/fdio/write_all.h"

namespace position::forkedrun {

std::string RunInChild(const std::function<std::string()>& fn) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return "fork failed";
  }
  if (pid == 0) {
    ::close(fds[0]);
    (void)fdio::WriteAll(fds[1], fn());
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent closed its write end first, so this read ends at EOF once the child exits.
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  // The child is reaped so that it does not stay a zombie; its exit status is not looked at.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

}  // namespace position::forkedrun
