/*
 * Turns the arguments into a ParseOutcome one at a time. Each option is stripped of one or two
 * dashes, split at its first '=' into a name and a value, and matched against p, h, help and
 * version. An unknown name or a bad value returns an Error outcome at once. Help and Version also
 * return at once, so later arguments are never examined. A repeated -p keeps its last value.
 */
#include "service/position/command_line.h"

#include <optional>
#include <string_view>

namespace position::cmdposition {
namespace {

// The boolean words an option value may hold.
std::optional<bool> ParseBool(std::string_view text) {
  // Only these exact spellings count, so "yes" or "TRUE " yields nullopt.
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == f) return false;
  }
  return std::nullopt;
}

ParseOutcome Failure(std::string message) {
  ParseOutcome out;
  out.kind = ParseOutcome::Kind::Error;
  out.error = std::move(message);
  return out;
}

}  // namespace

ParseOutcome ParseCommandLine(const std::vector<std::string>& args) {
  ParseOutcome out;
  for (const std::string& arg : args) {
    // A lone "-" is under two characters, so it ends the options like a plain argument.
    if (arg.size() < 2 || arg[0] != '-') break;  // the first plain argument ends the options
    std::string_view name(arg);
    name.remove_prefix(1);
    if (name[0] == '-') {
      name.remove_prefix(1);
      if (name.empty()) break;  // "--" ends the options
    }
    if (name.empty() || name[0] == '-' || name[0] == '=') return Failure("bad flag syntax: " + arg);
    std::optional<std::string_view> value;
    // Only the first '=' splits: "-p=a=b" leaves the value "a=b", which ParseBool rejects.
    if (const auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (name == "p") {
      if (!value) {
        out.commandLine.paas = true;
        continue;
      }
      const auto parsed = ParseBool(*value);
      if (!parsed) {
        return Failure("invalid boolean value \"" + std::string(*value) + "\" for -p: parse error");
      }
      out.commandLine.paas = *parsed;
      continue;
    }
    if (name == "h" || name == "help") {
      out.kind = ParseOutcome::Kind::Help;
      return out;
    }
    if (name == "version") {
      out.kind = ParseOutcome::Kind::Version;
      return out;
    }
    return Failure("flag provided but not defined: -" + std::string(name));
  }
  return out;
}

std::string Usage(const std::string& program) {
  return "Usage of " + program +
         ":\n  -p\tIndicate we are running in PaaS\n"
         "  -version\tPrint the package version and the build date, and exit\n";
}

}  // namespace position::cmdposition
