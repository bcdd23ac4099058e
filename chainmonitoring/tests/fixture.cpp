/*
 * Test helpers built on POSIX calls: a scratch directory made with mkdtemp and removed with
 * everything in it, whole-file reads, stat-based permission and device lookups, and sorted
 * directory listings. RunInPrivateMountNamespace forks a child that enters a private mount
 * namespace, runs the callback and sends the returned text to the parent through a pipe.
 */
#include "chainmonitoring/tests/fixture.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace chainmonitoring_test {

TempDir::TempDir(const std::string& base) {
  std::string tmpl = base + "/chainmonitoring-test-XXXXXX";
  // mkdtemp replaces the six X's in place, so the buffer must be writable; on failure it throws,
  // so a constructed TempDir always names a directory that was created.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed under " + base);
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::optional<std::string> ReadFile(const std::string& path) {
  // Binary mode keeps the bytes unchanged; a missing file gives nullopt, while an empty file gives
  // "".
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int FileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type, so
  // 0100644 becomes 0644.
  return static_cast<int>(st.st_mode & 07777);
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  // With an error code, a missing directory leaves the loop empty instead of throwing.
  for (const auto& e : std::filesystem::directory_iterator(path, ec)) {
    names.push_back(e.path().filename().string());
  }
  // Directory order is unspecified, so the names are sorted to compare them as a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

long DeviceOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long>(st.st_dev);
}

std::string RunInPrivateMountNamespace(const std::function<std::string()>& fn) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(fds[0]);
    std::string out;
    // Marking "/" private recursively keeps mounts that fn makes out of the parent's namespace.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      out = "could not enter a private mount namespace";
    } else {
      out = fn();
    }
    const char* p = out.data();
    std::size_t left = out.size();
    // Loops because write may take only part of the buffer; an error stops it.
    while (left > 0) {
      const ssize_t n = ::write(fds[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  // EOF arrives only once every write end is closed, which is why the parent closed its own end
  // first.
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  // The exit status is never checked; the text read from the pipe is the only result.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

}  // namespace chainmonitoring_test
