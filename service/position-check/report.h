// The two forms of a commissioning report: a table for people and JSON for fleet tooling.
//
// JSON (version 1; members are only ever added):
//   {"version":1,"result":"ok|warning|failed","durationMs":N,
//    "checks":[{"name":"...","status":"ok|skipped|warning|failed","reason":"...","durationMs":N,
//               "details":{"key":"text",...}},...]}
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "service/position-check/row.h"

namespace position::poscheck {

// The worst status of the rows, a skipped check counting as ok.
Status Overall(const std::vector<Row>& rows);

std::string RenderJson(const std::vector<Row>& rows, std::chrono::milliseconds took);
// `colour`: ANSI colours on the status words (for a terminal only).
std::string RenderTable(const std::vector<Row>& rows, std::chrono::milliseconds took, bool colour);

// Every occurrence of each secret (texts of four characters or more) replaced by "xxxxx", in
// reasons and details: the last guard that no password reaches either output.
void Scrub(std::vector<Row>& rows, const std::vector<std::string>& secrets);

}  // namespace position::poscheck
