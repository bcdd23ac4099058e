// Helpers of the chain monitoring tests: a client on scratch directories of its own, file contents
// and modes, and running a piece of a test in a child process (for private mount namespaces).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shared/chainmonitoring/chainmonitoring.h"
#include "testsupport/tempdir/temp_dir.h"

namespace position::chainmonitoring_test {

using tempdir::ReadFile;
using tempdir::TempDir;

// The settings of a client writing into `spoolDir` by way of `tempDir`.
chainmonitoring::Settings SettingsFor(
    const std::string& spoolDir, const std::string& tempDir,
    std::chrono::nanoseconds flushInterval = chainmonitoring::kDefaultFlushInterval);

// A client writing into a spool directory of its own by way of a temporary directory of its own,
// under `tmpBase` (to place it on a chosen file system).
struct Spool {
  explicit Spool(const std::string& tmpBase = "/tmp",
                 std::chrono::nanoseconds flushInterval = chainmonitoring::kDefaultFlushInterval);
  // The content of the metrics or the statistics file, "<missing>" when there is none.
  std::string Metrics() const;
  std::string Stats() const;

  TempDir dir;
  TempDir tmp;
  chainmonitoring::ChainMonitoring cm;
};

// The permission bits of a file, or -1.
int FileMode(const std::string& path);
// The names in a directory, sorted.
std::vector<std::string> ListDir(const std::string& path);
// The device a path lies on (to tell file systems apart).
long DeviceOf(const std::string& path);

// Runs `fn` in a forked child that first enters a private mount namespace (changes to mounts stay
// in it), and returns what `fn` returned; a note when the child could not do so.
std::string RunInPrivateMountNamespace(const std::function<std::string()>& fn);

}  // namespace position::chainmonitoring_test
