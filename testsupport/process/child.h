// A child process of a test: started with exactly the environment the test gives, its standard
// output and standard error captured (standard error also read as JSON log records), signalled
// and waited for with deadlines. Destroying a Child kills it if it still runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shared/errors/result.h"
#include "shared/sync/cond_var.h"
#include "shared/sync/mutex.h"
#include "shared/sync/thread_annotations.h"
#include "testsupport/logrecord/log_record.h"

namespace position::process {

using logrecord::LogRecord;
using logrecord::ParseLogRecord;

using namespace std::chrono_literals;

// What to run. `program` is a path, or a name looked up in PATH. The child sees exactly `env`,
// plus PATH and the sanitizers' option variables when `env` does not set them.
struct Command {
  std::string program;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
};

// How a child ended: an exit status, or the signal that killed it.
struct ExitStatus {
  int code = -1;   // -1 when a signal ended it
  int signal = 0;  // 0 when it exited

  bool Exited(int wanted) const { return signal == 0 && code == wanted; }
  std::string Describe() const;  // "exit status 2", "killed by signal 9"
};

class Child {
 public:
  using RecordPredicate = std::function<bool(const LogRecord&)>;
  using LinePredicate = std::function<bool(const std::string&)>;

  // Starts `command`. With namespace descriptors (from a Sandbox), the child joins that network and
  // mount namespace before it runs the program. If the test process dies, the child is killed:
  // start children from a thread that outlives them (the test's own thread does).
  static errors::Result<std::unique_ptr<Child>> Start(const Command& command,
                                                      int netNamespaceFd = -1,
                                                      int mountNamespaceFd = -1);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return pid_; }

  // Sends `signal`; false once the child has been reaped.
  bool Signal(int signal);
  // The exit status once the child has ended, waiting at most `deadline`.
  std::optional<ExitStatus> Wait(std::chrono::milliseconds deadline = 10s);
  // Kills the child with SIGKILL and reaps it.
  ExitStatus Kill();

  // Everything captured so far.
  std::string Stdout() const;
  std::string Stderr() const;
  std::vector<std::string> StderrLines() const;
  std::vector<LogRecord> Records() const;

  // The first record, from index `from` on, that matches; waits at most `deadline` for it.
  std::optional<LogRecord> WaitForRecord(const RecordPredicate& match,
                                         std::chrono::milliseconds deadline = 10s,
                                         std::size_t from = 0);
  // The first record with exactly this message.
  std::optional<LogRecord> WaitForMessage(const std::string& message,
                                          std::chrono::milliseconds deadline = 10s,
                                          std::size_t from = 0);
  // The first line of standard error that matches.
  std::optional<std::string> WaitForStderrLine(const LinePredicate& match,
                                               std::chrono::milliseconds deadline = 10s);
  // Waits until both output streams are closed (normally: the child has ended).
  bool WaitForOutputEnd(std::chrono::milliseconds deadline = 10s);

 private:
  Child(pid_t pid, int outFd, int errFd);
  void ReadOutput();
  void AddStderr(std::string_view data, bool end);

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;

  syncutil::Mutex statusMutex_;
  std::optional<ExitStatus> status_ GUARDED_BY(statusMutex_);

  mutable syncutil::Mutex outputMutex_;
  syncutil::CondVar outputChanged_;
  std::string stdout_ GUARDED_BY(outputMutex_);
  std::string stderr_ GUARDED_BY(outputMutex_);
  std::string partialLine_ GUARDED_BY(outputMutex_);
  std::vector<std::string> lines_ GUARDED_BY(outputMutex_);
  std::vector<LogRecord> records_ GUARDED_BY(outputMutex_);
  bool outputEnded_ GUARDED_BY(outputMutex_) = false;

  std::thread reader_;
};

}  // namespace position::process
