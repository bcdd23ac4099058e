/*
 * Writes one log record as a single-line JSON object followed by a newline, with its members in
 * byte order of their names. The record's own @timestamp, level and message are sorted in with the
 * caller's fields. A field named like one of them is written as fields.<name> so the two do not
 * clash, and the stable sort keeps equal names in the order given.
 */
#include <algorithm>

#include "shared/logging/json_string.h"
#include "shared/logging/local_time.h"
#include "shared/logging/record_format.h"

namespace position::logging {
namespace {

constexpr std::string_view kTimestamp = "@timestamp";
constexpr std::string_view kLevel = "level";
constexpr std::string_view kMessage = "message";
constexpr std::string_view kClashPrefix = "fields.";

// One member of the object: its name is `prefix` followed by `name`; a null `value` marks one of
// the three record members.
struct Member {
  std::string_view prefix;
  std::string_view name;
  const Value* value;
};

// Past its end a name yields -1, below every byte, so a shorter name sorts before any longer name
// it begins: "level" before "levels".
bool NameLess(const Member& a, const Member& b) {
  // Compares prefix+name of both without building the texts.
  const auto at = [](const Member& m, std::size_t i) -> int {
    if (i < m.prefix.size()) return static_cast<unsigned char>(m.prefix[i]);
    i -= m.prefix.size();
    return i < m.name.size() ? static_cast<unsigned char>(m.name[i]) : -1;
  };
  for (std::size_t i = 0;; ++i) {
    const int ca = at(a, i);
    const int cb = at(b, i);
    if (ca != cb) return ca < cb;
    if (ca < 0) return false;
  }
}

}  // namespace

void AppendJsonRecord(std::string& out, Level level, std::string_view message,
                      const std::vector<Field>& fields, Value::Time when) {
  std::vector<Member> members;
  members.reserve(fields.size() + 3);
  for (const Field& f : fields) {
    const bool clash = f.name == kTimestamp || f.name == kLevel || f.name == kMessage;
    members.push_back(Member{clash ? kClashPrefix : std::string_view(), f.name, &f.value});
  }
  members.push_back(Member{{}, kTimestamp, nullptr});
  members.push_back(Member{{}, kLevel, nullptr});
  members.push_back(Member{{}, kMessage, nullptr});
  std::stable_sort(members.begin(), members.end(), NameLess);

  out += '{';
  bool first = true;
  for (const Member& m : members) {
    if (!first) out += ',';
    first = false;
    // Only the three record members have a null value; fields always point to their Value.
    if (m.value != nullptr) {
      if (m.prefix.empty()) {
        AppendJsonString(out, m.name);
      } else {
        // The prefix and name are joined into one text because AppendJsonString escapes and quotes
        // a single text.
        AppendJsonString(out, std::string(m.prefix) + std::string(m.name));
      }
      out += ':';
      m.value->AppendJson(out);
    } else if (m.name == kTimestamp) {
      out += "\"@timestamp\":\"";
      AppendTimestamp(out, when);
      out += '"';
    } else if (m.name == kLevel) {
      out += "\"level\":\"";
      out += LevelName(level);
      out += '"';
    } else {
      out += "\"message\":";
      AppendJsonString(out, message);
    }
  }
  out += "}\n";
}

}  // namespace position::logging
