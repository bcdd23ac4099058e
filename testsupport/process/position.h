// The service executable of this build, and the command that runs it.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/process/child.h"

namespace position::process {

// A program of the build tree the test belongs to: $POSITION_BINARY_DIR/`relativePath`.
std::string BuildTreeProgram(std::string_view relativePath);

// $POSITION_BINARY_DIR/service/position/position.
std::string PositionExecutable();

// The service with exactly `env` (see Command) and `args`.
Command PositionCommand(std::map<std::string, std::string> env, std::vector<std::string> args = {});

}  // namespace position::process
