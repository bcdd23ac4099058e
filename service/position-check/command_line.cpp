/*
 * Turns position-check's arguments into a CommandLine, one argument at a time and in order. On the
 * first unknown or incomplete argument it stops and returns only an error text, keeping the
 * options set so far. Repeated options are allowed, and a later --env-file replaces an earlier
 * one.
 */
#include "service/position-check/command_line.h"

namespace position::poscheck {

const char* const kUsage =
    "Usage: position-check [--env-file FILE] [--json] [--strict] [--send]\n"
    "Checks every peer and setting of the Position service and prints one row per check.\n"
    "  --env-file FILE  read settings from FILE (default /etc/default/position when it exists)\n"
    "  --json           print the report as JSON\n"
    "  --strict         warnings count as failures for the exit status\n"
    "  --send           PUT the current position and speed to IT, publish one position\n"
    "Exit status: 0 nothing failed, 1 a check failed, 2 bad usage.\n";

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--json") {
      out.options.json = true;
    } else if (a == "--strict") {
      out.options.strict = true;
    } else if (a == "--send") {
      out.options.send = true;
    } else if (a == "-h" || a == "--help") {
      out.options.help = true;
    } else if (a == "--env-file") {
      // The value is the next argument whatever it looks like, so "--env-file --json" reads
      // "--json" as the file. A missing or empty value is a usage error.
      if (i + 1 == args.size() || args[i + 1].empty()) {
        out.error = "--env-file needs a file";
        return out;
      }
      out.options.envFile = args[++i];
    } else if (a.starts_with("--env-file=")) {
      // 11 is the length of "--env-file=", so "--env-file=/tmp/x" gives "/tmp/x".
      out.options.envFile = a.substr(11);
      if (out.options.envFile->empty()) {
        out.error = "--env-file needs a file";
        return out;
      }
    } else {
      out.error = "unknown argument " + a;
      return out;
    }
  }
  return out;
}

}  // namespace position::poscheck
