/*
 * Builds paths of programs under the directory in POSITION_BINARY_DIR, or under "." when that is
 * unset, and wraps the service executable into a Command.
 */
#include "testsupport/process/position.h"

#include <cstdlib>

namespace position::process {

std::string BuildTreeProgram(std::string_view relativePath) {
  const char* dir = std::getenv("POSITION_BINARY_DIR");
  return std::string(dir ? dir : ".") + "/" + std::string(relativePath);
}

std::string PositionExecutable() { return BuildTreeProgram("service/position/position"); }

Command PositionCommand(std::map<std::string, std::string> env, std::vector<std::string> args) {
  return Command{PositionExecutable(), std::move(args), std::move(env)};
}

}  // namespace position::process
