/*
 * Implements the test helpers: Spool builds a ChainMonitoring client from settings that point at
 * its own spool and temporary directories, and Metrics and Stats read back its two spool files.
 * The free functions inspect files and directories, or run code in a forked child with private
 * mounts.
 */
#include "shared/chainmonitoring/tests/fixture.h"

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

#include "testsupport/forkedrun/run_in_child.h"

namespace position::chainmonitoring_test {

chainmonitoring::Settings SettingsFor(const std::string& spoolDir, const std::string& tempDir,
                                      std::chrono::nanoseconds flushInterval) {
  return chainmonitoring::Settings{.service = "position",
                                   .spoolDirectory = spoolDir,
                                   .tempDirectory = tempDir,
                                   .flushInterval = flushInterval};
}

Spool::Spool(const std::string& tmpBase, std::chrono::nanoseconds flushInterval)
    : tmp("chainmonitoring-test", tmpBase),
      cm(SettingsFor(dir.Path(), tmp.Path(), flushInterval)) {}

std::string Spool::Metrics() const { return ReadFile(dir / "position.txt").value_or("<missing>"); }

std::string Spool::Stats() const {
  return ReadFile(dir / "position_stats.txt").value_or("<missing>");
}

int FileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  // Masking with 07777 drops the file-type bits, so a regular file with mode 0100600 gives 0600.
  return static_cast<int>(st.st_mode & 07777);
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  // Passing an error code means a missing directory ends the loop at once and yields an empty list
  // instead of throwing.
  for (const auto& e : std::filesystem::directory_iterator(path, ec)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

long DeviceOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long>(st.st_dev);
}

std::string RunInPrivateMountNamespace(const std::function<std::string()>& fn) {
  return forkedrun::RunInChild([&]() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return "could not enter a private mount namespace";
    }
    return fn();
  });
}

}  // namespace position::chainmonitoring_test
