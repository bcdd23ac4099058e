/*
 * Moves the time and date fields of a recorded NMEA cycle to a given moment. WithTime computes one
 * Stamp from `now` and passes each CR LF line to RewriteLine, so all sentences of a cycle carry
 * the same time. RewriteLine splits the body between "$" and "*" into comma fields and picks the
 * fields to overwrite from the three-letter type at the end of the five-character address. Only
 * when a field actually changed does it rebuild the sentence with a fresh Checksum.
 */
#include "tools/ccusim/live_time.h"

#include <cstdio>
#include <ctime>
#include <vector>

namespace position::ccusim {
namespace {

struct Stamp {
  std::string time;  // hhmmss.ss
  std::string day, month, year2, year4;
};

// Hundredths are truncated, not rounded. Example: 12:34:56.789 UTC gives time "123456.78".
Stamp StampOf(std::chrono::system_clock::time_point now) {
  const auto centis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000 /
      10;
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  Stamp s;
  std::snprintf(text, sizeof text, "%02d%02d%02d.%02d", utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(centis));
  s.time = text;
  std::snprintf(text, sizeof text, "%02d", utc.tm_mday);
  s.day = text;
  // tm_mon counts from 0, so January becomes "01".
  std::snprintf(text, sizeof text, "%02d", utc.tm_mon + 1);
  s.month = text;
  // year2 keeps the last two digits of the four-digit year.
  std::snprintf(text, sizeof text, "%02d", (utc.tm_year + 1900) % 100);
  s.year2 = text;
  std::snprintf(text, sizeof text, "%04d", utc.tm_year + 1900);
  s.year4 = text;
  return s;
}

// Keeps empty fields, so n commas give n+1 fields: "a,,b" gives "a", "", "b". The last substr,
// taken with npos, reaches the end.
std::vector<std::string> SplitFields(std::string_view body) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = body.find(',', start);
    fields.emplace_back(body.substr(start, comma - start));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

// Returns whether the field changed. An empty field means "no value" in the recording: it stays.
bool SetField(std::vector<std::string>& fields, std::size_t index, const std::string& value) {
  // Out-of-range indexes and empty fields are left alone, and an equal value does not count as a
  // change.
  if (index >= fields.size() || fields[index].empty() || fields[index] == value) return false;
  fields[index] = value;
  return true;
}

// One line without its line end; anything that is not a whole sentence comes back unchanged.
std::string RewriteLine(std::string_view line, const Stamp& s) {
  const std::size_t star = line.find('*');
  // A line qualifies only if it has at least 7 characters, starts with "$" and contains "*".
  if (line.size() < 7 || line[0] != '$' || star == std::string_view::npos) return std::string(line);
  std::vector<std::string> fields = SplitFields(line.substr(1, star - 1));
  // fields[0] always exists, because SplitFields returns at least one field.
  const std::string_view address = fields[0];
  if (address.size() != 5) return std::string(line);
  // Example: the address "GPRMC" gives the type "RMC".
  const std::string_view type = address.substr(2);
  bool changed = false;
  if (type == "RMC") {
    changed |= SetField(fields, 1, s.time);
    // The RMC date field is written as ddmmyy.
    changed |= SetField(fields, 9, s.day + s.month + s.year2);
  } else if (type == "GGA" || type == "GBS" || type == "GST") {
    changed |= SetField(fields, 1, s.time);
  } else if (type == "GLL") {
    // In GLL the time is field 5, after the two latitude/longitude pairs.
    changed |= SetField(fields, 5, s.time);
  } else if (type == "ZDA") {
    changed |= SetField(fields, 1, s.time);
    changed |= SetField(fields, 2, s.day);
    changed |= SetField(fields, 3, s.month);
    changed |= SetField(fields, 4, s.year4);
  }
  // A sentence left as it was keeps its checksum, right or wrong.
  if (!changed) return std::string(line);
  std::string body;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) body += ',';
    body += fields[i];
  }
  // Whatever followed the two checksum digits (nothing, normally) is kept.
  const std::string_view tail = line.substr(std::min(line.size(), star + 3));
  return "$" + body + "*" + Checksum(body) + std::string(tail);
}

}  // namespace

// XORs every byte of the body and prints the result as two uppercase hex digits. Example: "A"
// gives "41"; an empty body gives "00".
std::string Checksum(std::string_view body) {
  unsigned sum = 0;
  for (const char c : body) sum ^= static_cast<unsigned char>(c);
  char text[3];
  std::snprintf(text, sizeof text, "%02X", sum & 0xffu);
  return text;
}

std::string WithTime(std::string_view cycle, std::chrono::system_clock::time_point now) {
  const Stamp stamp = StampOf(now);
  std::string out;
  out.reserve(cycle.size());
  std::size_t start = 0;
  while (start < cycle.size()) {
    std::size_t end = cycle.find("\r\n", start);
    const bool ended = end != std::string_view::npos;
    if (!ended) end = cycle.size();
    out += RewriteLine(cycle.substr(start, end - start), stamp);
    // CR LF is written back only where the input had it, so a final line without a line end stays
    // without one.
    if (ended) out += "\r\n";
    // end + 2 skips the CR LF; without one, start becomes the size and the loop ends.
    start = ended ? end + 2 : end;
  }
  return out;
}

}  // namespace position::ccusim
