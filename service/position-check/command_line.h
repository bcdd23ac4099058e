// The command line of position-check.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace position::poscheck {

struct CommandLine {
  std::optional<std::string> envFile;  // --env-file FILE
  bool json = false;                   // --json
  bool strict = false;                 // --strict: warnings fail too
  bool send = false;                   // --send
  bool help = false;                   // -h, --help
};

// The options, or the problem with them (a usage error).
struct ParsedCommandLine {
  CommandLine options;
  std::string error;  // empty when the command line is fine
};

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

extern const char* const kUsage;

}  // namespace position::poscheck
