// The service executable of this build, and the command that runs it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "testsupport/process/child.h"

namespace process {

// $POSITION_BINARY_DIR/position/cmd/position/position (the build tree the test belongs to).
std::string PositionExecutable();

// The service with exactly `env` (see Command) and `args`.
Command PositionCommand(std::map<std::string, std::string> env, std::vector<std::string> args = {});

}  // namespace process
