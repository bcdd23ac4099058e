/*
 * Turns check rows into an overall verdict, a JSON document or an aligned text table, and masks
 * secrets in the rows. Overall supplies the JSON result, while RenderTable counts the statuses
 * itself. Scrub changes the rows in place, so it has to run before either rendering.
 */
#include "service/position-check/report.h"

#include <algorithm>

#include "shared/jsonenc/string_escape.h"

namespace position::poscheck {
namespace {

// Searching resumes after the inserted "xxxxx" (five characters), so the mask is never searched
// again: "pw=abcd;abcd" with the secret "abcd" becomes "pw=xxxxx;xxxxx".
void ReplaceAll(std::string& text, const std::string& what) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 5)) {
    text.replace(at, what.size(), "xxxxx");
  }
}

std::string Millis(std::chrono::milliseconds d) { return std::to_string(d.count()) + " ms"; }

std::string PadRight(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

std::string PadLeft(std::string s, std::size_t width) {
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

}  // namespace

Status Overall(const std::vector<Row>& rows) {
  Status worst = Status::Ok;
  // A check that did not run says nothing against the unit.
  for (const Row& r : rows) {
    // std::max relies on the enum order Ok < Skipped < Warning < Failed. An empty list of rows
    // gives Ok.
    worst = std::max(worst, r.status == Status::Skipped ? Status::Ok : r.status);
  }
  return worst;
}

// Written by hand: every string goes through AppendString, numbers are written plain, and details
// keep their order, so a repeated key appears twice.
std::string RenderJson(const std::vector<Row>& rows, std::chrono::milliseconds took) {
  std::string out = "{\"version\":1,\"result\":";
  jsonenc::AppendString(out, StatusText(Overall(rows)));
  out += ",\"durationMs\":" + std::to_string(took.count()) + ",\"checks\":[";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    if (i > 0) out += ',';
    out += "{\"name\":";
    jsonenc::AppendString(out, r.name);
    out += ",\"status\":";
    jsonenc::AppendString(out, StatusText(r.status));
    out += ",\"reason\":";
    jsonenc::AppendString(out, r.reason);
    out += ",\"durationMs\":" + std::to_string(r.took.count()) + ",\"details\":{";
    for (std::size_t j = 0; j < r.details.size(); ++j) {
      if (j > 0) out += ',';
      jsonenc::AppendString(out, r.details[j].key);
      out += ':';
      jsonenc::AppendString(out, r.details[j].value);
    }
    out += "}}";
  }
  out += "]}\n";
  return out;
}

std::string RenderTable(const std::vector<Row>& rows, std::chrono::milliseconds took, bool colour) {
  // Five is the length of "CHECK", so the header fits even when every name is shorter.
  std::size_t nameWidth = 5;
  for (const Row& r : rows) nameWidth = std::max(nameWidth, r.name.size());
  std::size_t failed = 0, warned = 0, skipped = 0;
  std::string body;
  for (const Row& r : rows) {
    if (r.status == Status::Failed) ++failed;
    if (r.status == Status::Warning) ++warned;
    if (r.status == Status::Skipped) ++skipped;
    // The word is padded before the colour codes are added, so the invisible escape bytes do not
    // shift the columns.
    std::string status = PadRight(std::string(StatusText(r.status)), 8);
    if (colour) {
      const char* c = r.status == Status::Ok        ? "\033[32m"
                      : r.status == Status::Skipped ? "\033[36m"
                      : r.status == Status::Warning ? "\033[33m"
                                                    : "\033[31m";
      status = c + status + "\033[0m";
    }
    body += PadRight(r.name, nameWidth + 2) + status + PadLeft(Millis(r.took), 8) + "  " +
            r.reason + "\n";
  }
  std::string head =
      PadRight("CHECK", nameWidth + 2) + PadRight("STATUS", 8) + PadLeft("TIME", 8) + "  REASON\n";
  // Produces text such as "9 checks, 1 failed, 0 warnings, 2 skipped, 3100 ms"; the skipped count
  // appears only when it is not zero.
  std::string foot = std::to_string(rows.size()) + " checks, " + std::to_string(failed) +
                     " failed, " + std::to_string(warned) + " warnings, " +
                     (skipped > 0 ? std::to_string(skipped) + " skipped, " : "") + Millis(took) +
                     "\n";
  return head + body + foot;
}

void Scrub(std::vector<Row>& rows, const std::vector<std::string>& secrets) {
  for (const std::string& s : secrets) {
    if (s.size() < 4) continue;
    for (Row& r : rows) {
      // Names are not scrubbed, only reasons and detail values.
      ReplaceAll(r.reason, s);
      for (Detail& d : r.details) ReplaceAll(d.value, s);
    }
  }
}

}  // namespace position::poscheck
