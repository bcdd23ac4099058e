// One JSON log record of the service (a line of its output that is a JSON object), read just far
// enough for tests: member names with their values. Every log capture of the tests reads with it.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace position::logrecord {

struct LogRecord {
  std::size_t index = 0;  // position among the records of its process, from 0
  std::string line;       // the line as written, without its line break
  // Text values unescaped; every other value (number, true, false, null, object, array) as its
  // JSON text.
  std::map<std::string, std::string, std::less<>> members;
  // Every value as its JSON text, strings with their quotes and escapes.
  std::map<std::string, std::string, std::less<>> raw;

  bool Has(std::string_view name) const { return members.find(name) != members.end(); }
  // The member's value, or empty when it is missing.
  std::string Get(std::string_view name) const;
  // The member's JSON text, or empty when it is missing.
  std::string Raw(std::string_view name) const;
  std::string Message() const { return Get("message"); }
  std::string Level() const { return Get("level"); }
};

// The record of one line, or nothing when the line is not one JSON object.
std::optional<LogRecord> ParseLogRecord(std::string_view line);

}  // namespace position::logrecord
