// Runs a piece of a test in a forked child process, so that it can give up root or change its
// mounts without touching the test process, and hands back the text the piece returned.
#pragma once

#include <functional>
#include <string>

namespace position::forkedrun {

// Runs `fn` in a forked child and returns what it returned; "fork failed" or "pipe failed" when the
// child could not be run. Only async-signal-safe work is sure to be sound in a child of a threaded
// test, so keep `fn` to system calls and plain file access.
std::string RunInChild(const std::function<std::string()>& fn);

}  // namespace position::forkedrun
