// Reading the environment file of the service's unit the way systemd's EnvironmentFile= does, so
// that the checks see the settings the service will run with.
//
// Rules implemented: one KEY=VALUE assignment per line; blanks around the key and before the value
// are ignored, trailing blanks of an unquoted value are dropped; lines that are empty or start
// (after blanks) with "#" or ";" are comments; a value may be in single quotes (taken literally,
// line breaks included) or double quotes (backslash escapes \" \\ \` \$ and a backslash before a
// line break joins the lines; other backslashes stay); outside quotes a backslash takes the next
// character literally and a backslash at the end of a line joins the next line; a quote that is
// never closed takes the rest of the file into its value. A line without "=" or with a key that is
// not a valid variable name is ignored. Both are reported: systemd says nothing about either, and
// the technician may have meant a setting. No variable expansion takes place (systemd does none in
// this file either).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/settings/environment.h"
#include "shared/errors/result.h"

namespace position::poscheck {

struct EnvFile {
  std::vector<std::pair<std::string, std::string>> assignments;  // in file order
  std::vector<int> ignoredLines;                                 // 1-based line numbers
  // The line of a quote that is never closed (0: none) and the variable whose value then runs to
  // the end of the file.
  int unclosedQuoteLine = 0;
  std::string unclosedQuoteKey;
};

EnvFile ParseEnvFile(std::string_view text);

// What the technician should hear about the file read from `path`, one text each, in line order:
// "<path>:<line>: ignored, not a KEY=VALUE assignment" and "<path>:<line>: the quote is never
// closed: <KEY> takes the rest of the file".
std::vector<std::string> EnvFileWarnings(const std::string& path, const EnvFile& file);

// The largest environment file read. The service's file holds a few dozen settings; a process
// could not even start with a much larger environment (the kernel takes at most 128 KiB a
// variable and a quarter of the stack limit in all).
inline constexpr std::size_t kMaxEnvFileBytes = 1024 * 1024;

// Reads `path` and sets each assignment in `environment`, over what is there already, in file
// order. Only a regular file of at most kMaxEnvFileBytes is read (a FIFO is refused, not waited
// on); a file that cannot be read changes nothing. Errors: "cannot read <path>: " and why:
// "larger than 1 MiB", "not a regular file", or the system's reason in lower case ("no such file
// or directory", "is a directory"); "permission denied: run as root" when this process is not
// root.
errors::Result<EnvFile> ApplyEnvFile(const std::string& path, settings::Environment& environment);

// The default file: /etc/default/position when it exists (readable or not: one that this user
// cannot read must be said, not passed over), else empty.
std::string DefaultEnvFile();

}  // namespace position::poscheck
