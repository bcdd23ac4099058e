/*
 * Starts a program as a child process with its standard output and error captured, then lets a
 * test signal it, wait for it and wait for what it writes. Start finds the program, builds argv
 * and the environment before forking, and learns whether exec worked from a close-on-exec report
 * pipe: end of file means success, an errno means failure. A reader thread polls both output
 * pipes, appending stdout raw and splitting stderr into lines and parsed log records under
 * outputMutex_, signalling outputChanged_ after each read. Exit status is reaped by polling
 * waitpid under statusMutex_.
 */
#include "testsupport/process/child.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace position::process {
namespace {

// Variables a child inherits from the test unless the command sets them.
constexpr const char* kInherited[] = {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS",
                                      "LSAN_OPTIONS"};

std::optional<std::string> Resolve(const std::string& program) {
  // A name containing '/' is used as given, without a check that it exists.
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  // This default directory list is used when PATH is unset.
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    // An empty PATH entry yields "/<program>".
    const std::string candidate = std::string(dirs.substr(0, colon)) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    // The last entry has no colon after it, so the loop ends once it has been checked.
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

void CloseFd(int& fd) {
  // Sets fd to -1 so that a second call does nothing.
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void ExecChild(pid_t parent, int netFd, int mountFd, int devNull, int outFd, int errFd,
                            int reportFd, const char* path, char* const* argv, char* const* envp) {
  // Sends errno to the parent through the report pipe, then leaves with _exit(127) so no atexit
  // handlers or buffers of the test run in the child.
  auto fail = [reportFd](int err) {
    (void)!::write(reportFd, &err, sizeof err);
    ::_exit(127);
  };
  // The kernel sends SIGKILL to the child when the thread that forked it exits.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
  // Checked after prctl, because if the parent had already died the death signal would never come.
  if (::getppid() != parent) ::_exit(127);  // the test is already gone
  sigset_t none;
  // Clears the signal mask and resets every handler, including ones the test ignored, so the
  // program starts with the defaults.
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s) {
    if (s != SIGKILL && s != SIGSTOP) ::sigaction(s, &dfl, nullptr);
  }
  // A namespace descriptor below 0 skips that switch.
  if (netFd >= 0 && ::setns(netFd, CLONE_NEWNET) != 0) fail(errno);
  if (mountFd >= 0 && ::setns(mountFd, CLONE_NEWNS) != 0) fail(errno);
  // After joining the mount namespace the working directory is moved to "/", so it refers to that
  // namespace.
  if (mountFd >= 0 && ::chdir("/") != 0) fail(errno);
  // dup2 leaves 0, 1 and 2 open across exec while the close-on-exec originals close; if /dev/null
  // failed to open, devNull is -1 and the resulting EBADF is reported.
  if (::dup2(devNull, 0) < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0) fail(errno);
  ::execve(path, argv, envp);
  fail(errno);
  ::_exit(127);
}

}  // namespace

std::string ExitStatus::Describe() const {
  // A signal takes precedence over the exit code.
  if (signal != 0) return "killed by signal " + std::to_string(signal);
  return "exit status " + std::to_string(code);
}

errors::Result<std::unique_ptr<Child>> Child::Start(const Command& command, int netNamespaceFd,
                                                    int mountNamespaceFd) {
  const auto path = Resolve(command.program);
  if (!path) return errors::Errorf("%s: not found in PATH", command.program.c_str());

  // Everything the child needs is made before the fork.
  std::vector<std::string> argStrings{command.program};
  argStrings.insert(argStrings.end(), command.args.begin(), command.args.end());
  std::map<std::string, std::string> envMap = command.env;
  for (const char* name : kInherited) {
    // A variable the command sets itself wins over the inherited value.
    if (const char* value = std::getenv(name); value && !envMap.contains(name)) {
      envMap[name] = value;
    }
  }
  std::vector<std::string> envStrings;
  for (const auto& [name, value] : envMap) envStrings.push_back(name + "=" + value);
  std::vector<char*> argv, envp;
  // argv and envp point into argStrings and envStrings, which stay alive in this frame across the
  // fork.
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2], err[2], report[2];
  // All pipes are close-on-exec, so the child's report end closes at a successful exec and the
  // parent reads end of file.
  if (::pipe2(out, O_CLOEXEC) != 0) return errors::Errorf("pipe: %s", std::strerror(errno));
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return errors::Errorf("pipe: %s", std::strerror(errno));
  }
  if (::pipe2(report, O_CLOEXEC) != 0) {
    for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
    return errors::Errorf("pipe: %s", std::strerror(errno));
  }
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ExecChild(parent, netNamespaceFd, mountNamespaceFd, devNull, out[1], err[1], report[1],
              path->c_str(), argv.data(), envp.data());
  }
  // The parent closes its copies of the write ends; otherwise the report read would never see end
  // of file.
  for (int fd : {out[1], err[1], report[1], devNull}) ::close(fd);
  if (pid < 0) {
    const int e = errno;
    for (int fd : {out[0], err[0], report[0]}) ::close(fd);
    return errors::Errorf("fork: %s", std::strerror(e));
  }
  int childErrno = 0;
  ssize_t n;
  // Retries if a signal interrupts the read.
  do {
    n = ::read(report[0], &childErrno, sizeof childErrno);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  // A positive read means the child sent an errno and exits 127, so it is reaped here before the
  // error is returned.
  if (n > 0) {
    ::waitpid(pid, nullptr, 0);
    ::close(out[0]);
    ::close(err[0]);
    return errors::Errorf("cannot start %s: %s", path->c_str(), std::strerror(childErrno));
  }
  return std::unique_ptr<Child>(new Child(pid, out[0], err[0]));
}

Child::Child(pid_t pid, int outFd, int errFd) : pid_(pid), outFd_(outFd), errFd_(errFd) {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) == 0) {
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
  }
  // The reader thread starts last, once every descriptor it polls is set.
  reader_ = std::thread([this] { ReadOutput(); });
}

Child::~Child() {
  // Reaps the child first, then a byte on the wake pipe makes the reader's poll return, so the
  // reader stops even if the output pipes haven't reached end of file.
  Kill();
  if (wakeWrite_ >= 0) (void)!::write(wakeWrite_, "x", 1);
  if (reader_.joinable()) reader_.join();
  CloseFd(outFd_);
  CloseFd(errFd_);
  CloseFd(wakeRead_);
  CloseFd(wakeWrite_);
}

bool Child::Signal(int signal) {
  syncutil::MutexLock lock(statusMutex_);
  // Once the status is known the pid may belong to another process, so no signal is sent and the
  // result is false.
  if (status_) return false;
  return ::kill(pid_, signal) == 0;
}

std::optional<ExitStatus> Child::Wait(std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    {
      syncutil::MutexLock lock(statusMutex_);
      if (status_) return status_;
      int st = 0;
      const pid_t r = ::waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        ExitStatus s;
        // Only one of these holds for a finished child, so either code or signal is filled.
        if (WIFEXITED(st)) s.code = WEXITSTATUS(st);
        if (WIFSIGNALED(st)) s.signal = WTERMSIG(st);
        status_ = s;
        return status_;
      }
      if (r < 0 && errno != EINTR) {
        status_ = ExitStatus{};  // not our child any more; nothing more to learn
        return status_;
      }
    }
    // The deadline is checked after a poll, so a zero deadline still checks once.
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(2ms);
  }
}

ExitStatus Child::Kill() {
  Signal(SIGKILL);
  for (;;) {
    // Waits in rounds of 60 s until the child is reaped.
    if (auto s = Wait(60s)) return *s;
  }
}

void Child::ReadOutput() {
  pollfd fds[3] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
  char buf[65536];
  // Runs until both output pipes have ended; an ended pipe's fd is set to -1, which poll ignores.
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A wake from the destructor stops reading at once, even if output is still pending.
    if (fds[2].revents) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !fds[i].revents) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // End of file or a read error ends that stream.
      const bool end = n <= 0;
      const std::string_view data(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
      if (i == 0) {
        syncutil::MutexLock lock(outputMutex_);
        stdout_.append(data);
      } else {
        // The end flag lets AddStderr keep a final line that has no line break.
        AddStderr(data, end);
      }
      if (end) fds[i].fd = -1;
      outputChanged_.NotifyAll();
    }
  }
  syncutil::MutexLock lock(outputMutex_);
  // outputEnded_ is set however the loop ends, so every waiter can stop.
  outputEnded_ = true;
  outputChanged_.NotifyAll();
}

void Child::AddStderr(std::string_view data, bool end) {
  syncutil::MutexLock lock(outputMutex_);
  stderr_.append(data);
  partialLine_.append(data);
  std::size_t from = 0;
  auto addLine = [this](std::string line) REQUIRES(outputMutex_) {
    if (auto record = ParseLogRecord(line)) {
      // Only lines that parse as a JSON object get an index, so indices count records, while
      // lines_ keeps every line.
      record->index = records_.size();
      records_.push_back(std::move(*record));
    }
    lines_.push_back(std::move(line));
  };
  // With partialLine_ "a\nb", "a" is added and "b" is kept until more data or the end arrives.
  for (std::size_t nl; (nl = partialLine_.find('\n', from)) != std::string::npos; from = nl + 1) {
    addLine(partialLine_.substr(from, nl - from));
  }
  partialLine_.erase(0, from);
  if (end && !partialLine_.empty()) {
    addLine(std::move(partialLine_));
    partialLine_.clear();
  }
}

std::string Child::Stdout() const {
  syncutil::MutexLock lock(outputMutex_);
  return stdout_;
}

std::string Child::Stderr() const {
  syncutil::MutexLock lock(outputMutex_);
  return stderr_;
}

std::vector<std::string> Child::StderrLines() const {
  syncutil::MutexLock lock(outputMutex_);
  return lines_;
}

std::vector<LogRecord> Child::Records() const {
  syncutil::MutexLock lock(outputMutex_);
  return records_;
}

std::optional<LogRecord> Child::WaitForRecord(const RecordPredicate& match,
                                              std::chrono::milliseconds deadline,
                                              std::size_t from) {
  syncutil::MutexLock lock(outputMutex_);
  std::optional<LogRecord> found;
  // from moves past the records already checked, so each wake scans only new ones; the wait ends
  // on a match or at end of output, and found stays empty on a timeout or when output ends with no
  // match.
  outputChanged_.WaitFor(outputMutex_, deadline, [&]() REQUIRES(outputMutex_) {
    for (std::size_t i = from; i < records_.size(); ++i) {
      if (match(records_[i])) {
        found = records_[i];
        return true;
      }
    }
    from = records_.size();
    return outputEnded_;
  });
  return found;
}

std::optional<LogRecord> Child::WaitForMessage(const std::string& message,
                                               std::chrono::milliseconds deadline,
                                               std::size_t from) {
  return WaitForRecord([&](const LogRecord& r) { return r.Message() == message; }, deadline, from);
}

std::optional<std::string> Child::WaitForStderrLine(const LinePredicate& match,
                                                    std::chrono::milliseconds deadline) {
  syncutil::MutexLock lock(outputMutex_);
  std::optional<std::string> found;
  // Scans from the first stderr line every time; there is no start index here.
  std::size_t from = 0;
  outputChanged_.WaitFor(outputMutex_, deadline, [&]() REQUIRES(outputMutex_) {
    for (std::size_t i = from; i < lines_.size(); ++i) {
      if (match(lines_[i])) {
        found = lines_[i];
        return true;
      }
    }
    from = lines_.size();
    return outputEnded_;
  });
  return found;
}

bool Child::WaitForOutputEnd(std::chrono::milliseconds deadline) {
  syncutil::MutexLock lock(outputMutex_);
  // True once output has ended; false if the deadline passes first.
  return outputChanged_.WaitFor(outputMutex_, deadline,
                                [&]() REQUIRES(outputMutex_) { return outputEnded_; });
}

}  // namespace position::process
