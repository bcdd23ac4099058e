/*
 * Builds the systemd status summary from Judge's checks: one part per kind of stream in use, in
 * the fixed order and joined with commas, or a fixed text when none is in use.
 */
#include "shared/streamstatus/status_line.h"

#include <algorithm>
#include <vector>

#include "shared/streamstatus/checks.h"

namespace position::streamstatus {

std::string StatusLine(const Status& status, Clock::time_point now) {
  const Checks checks = Judge(status, now);
  std::vector<std::string> parts;
  if (!checks.antennas.empty()) {
    // The connected antennas, and the freshest fix of any of them.
    const auto up = std::count_if(checks.antennas.begin(), checks.antennas.end(),
                                  [](const AntennaCheck& c) { return c.read.connected; });
    // Counts connected antennas only, so a used but disconnected antenna lowers the number.
    parts.push_back(std::to_string(up) + (up == 1 ? " antenna" : " antennas"));
    std::optional<Clock::duration> freshest;
    for (const AntennaCheck& c : checks.antennas) {
      // Only antennas with a fix compete, as an age counted from the start would otherwise pass
      // for a fix.
      if (c.read.lastFix && (!freshest || c.fixAge < *freshest)) freshest = c.fixAge;
    }
    parts.push_back(freshest ? "fix " + AgeText(*freshest) + " s old" : "no fix yet");
  }
  if (!checks.it.empty()) {
    std::string failing;
    for (const ItCheck& c : checks.it) {
      // WARN and CRIT both count as failing; the failing endpoints are named in the fixed endpoint
      // order.
      if (c.state == CheckState::kOk) continue;
      failing += failing.empty() ? "IT failing: " : ", ";
      failing += EndpointName(c.endpoint);
    }
    parts.push_back(failing.empty() ? "IT ok" : failing);
  }
  if (const auto& c = checks.amqp) {
    // Not tried is checked before connected, so a publisher that has not tried yet is not shown as
    // down.
    parts.push_back(!c->read.tried      ? "AMQP not connected yet"
                    : c->read.connected ? "AMQP ok"
                                        : "AMQP down");
  }
  if (const auto& c = checks.tcms) {
    parts.push_back(c->read.lastSpeed ? "speed " + AgeText(c->speedAge) + " s old"
                                      : "no speed yet");
  }
  if (parts.empty()) return "no streams in use";
  std::string line;
  for (const std::string& part : parts) {
    if (!line.empty()) line += ", ";
    line += part;
  }
  return line;
}

}  // namespace position::streamstatus
