#include "testsupport/process/position.h"

#include <cstdlib>

namespace process {

std::string PositionExecutable() {
  const char* dir = std::getenv("POSITION_BINARY_DIR");
  return std::string(dir ? dir : ".") + "/position/cmd/position/position";
}

Command PositionCommand(std::map<std::string, std::string> env, std::vector<std::string> args) {
  return Command{PositionExecutable(), std::move(args), std::move(env)};
}

}  // namespace process
