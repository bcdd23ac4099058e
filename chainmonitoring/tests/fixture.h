// Helpers of the chain monitoring tests: the shared scratch directory, file
// contents and modes, environment variables set for one test, and running a piece of a test in a
// child process (for private mount namespaces).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/scopedenv/scoped_env.h"
#include "testsupport/tempdir/temp_dir.h"

namespace chainmonitoring_test {

using tempdir::ReadFile;
using tempdir::TempDir;

// The permission bits of a file, or -1.
int FileMode(const std::string& path);
// The names in a directory, sorted.
std::vector<std::string> ListDir(const std::string& path);
// The device a path lies on (to tell file systems apart).
long DeviceOf(const std::string& path);

// Runs `fn` in a forked child that first enters a private mount namespace (changes to mounts stay
// in it), and returns what `fn` returned; a note when the child could not do so.
std::string RunInPrivateMountNamespace(const std::function<std::string()>& fn);

}  // namespace chainmonitoring_test
