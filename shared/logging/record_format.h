// The two renderings of one log record, each appended to a buffer and ending in a line break.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shared/logging/logger.h"

namespace position::logging {

// One JSON object: the fields and "@timestamp", "level" and "message", in the byte order of their
// names; a field named like one of those three is written as "fields.<name>".
void AppendJsonRecord(std::string& out, Level level, std::string_view message,
                      const std::vector<Field>& fields, Value::Time when);

// ESC[<colour>m<LEVL>ESC[0m[<timestamp>] <message padded to 44 characters> , then for each field in
// the byte order of the names " ESC[<colour>m<name>ESC[0m=<value>", the value quoted with escapes
// when it holds anything other than letters, digits and - . _ / @ ^ +.
void AppendTextRecord(std::string& out, Level level, std::string_view message,
                      const std::vector<Field>& fields, Value::Time when);

}  // namespace position::logging
