// The program's command line: one boolean option, p, in the usual single-dash form (-p, -p=true,
// -p=false; two dashes work too), and -h and -version, which end the program after printing the
// usage or the version. Parsing stops at the first argument that is not an option, or after "--";
// what follows is ignored.
#pragma once

#include <string>
#include <vector>

namespace position::cmdposition {

struct CommandLine {
  bool paas = false;  // "Indicate we are running in PaaS"; accepted, never acted on
};

struct ParseOutcome {
  enum class Kind { Run, Help, Version, Error };
  Kind kind = Kind::Run;
  CommandLine commandLine;
  std::string error;  // for Kind::Error, the line printed before the usage text
};

// Parses the arguments after the program name.
ParseOutcome ParseCommandLine(const std::vector<std::string>& args);

// "Usage of <program>:" and one line per option.
std::string Usage(const std::string& program);

}  // namespace position::cmdposition
