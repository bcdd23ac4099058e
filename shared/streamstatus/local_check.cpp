/*
 * Renders Judge's checks as Checkmk local check lines: the header, then one line per used stream
 * in the fixed order, each built by Line from the numeric state, the quoted service name, the
 * pipe-separated metrics and a text. The thresholds in the metrics are literals (;10;30 for fix
 * and speed age, ;60; for publication age) that match the constants in checks.h, so the limits
 * shown beside a metric are the ones Judge applied.
 */
#include "shared/streamstatus/local_check.h"

#include "shared/streamstatus/checks.h"

namespace position::streamstatus {
namespace {

std::string Line(CheckState state, const std::string& service, const std::string& metrics,
                 const std::string& text) {
  // Fields are separated by single spaces, e.g. a WARN on TCMS starts with 1 and then the quoted
  // name; the metrics part holds no space, so the text begins after it.
  return std::to_string(static_cast<int>(state)) + " \"" + service + "\" " + metrics + " " + text;
}

// "last fix 0.4 s ago", or "no fix yet (started 42.0 s ago)" before the first one.
std::string Since(bool seen, const char* what, Clock::duration age) {
  // Without an event the age is the time since the start, so the second form labels it as such.
  if (seen) return std::string("last ") + what + " " + AgeText(age) + " s ago";
  return std::string("no ") + what + " yet (started " + AgeText(age) + " s ago)";
}

std::string Bit(bool value) { return value ? "1" : "0"; }

const char* BreakerText(Breaker breaker) {
  switch (breaker) {
    case Breaker::kClosed:
      return "closed";
    case Breaker::kHalfOpen:
      return "half-open";
    case Breaker::kOpen:
      return "open";
  }
  // Reached only by a value outside the three enumerators.
  return "";
}

}  // namespace

std::vector<std::string> LocalCheckLines(const Status& status, Clock::time_point now) {
  const Checks checks = Judge(status, now);
  std::vector<std::string> lines{kLocalCheckHeader};
  for (const AntennaCheck& c : checks.antennas) {
    // Formatted once, as the count appears in both the metric and the text.
    const std::string fixes = std::to_string(c.read.fixesPerMinute);
    lines.push_back(Line(c.state, ServiceName(c),
                         "connected=" + Bit(c.read.connected) + "|fix_age=" + AgeText(c.fixAge) +
                             ";10;30|fixes_per_minute=" + fixes,
                         std::string(c.read.connected ? "connected" : "not connected") + ", " +
                             Since(c.read.lastFix.has_value(), "fix", c.fixAge) + ", " + fixes +
                             " fixes/min"));
  }
  for (const ItCheck& c : checks.it) {
    // The text uses the singular failure only for a count of exactly 1; 0 reads 0 failures.
    const std::uint64_t failures = c.read.failuresInARow;
    lines.push_back(Line(c.state, ServiceName(c),
                         "last_success_age=" + AgeText(c.successAge) +
                             "|failures_in_a_row=" + std::to_string(failures) +
                             "|breaker_open=" + Bit(c.read.breaker == Breaker::kOpen),
                         Since(c.read.lastSuccess.has_value(), "success", c.successAge) + ", " +
                             std::to_string(failures) + (failures == 1 ? " failure" : " failures") +
                             " in a row, breaker " + BreakerText(c.read.breaker)));
  }
  // Publication age has a warn threshold only, hence the empty crit field after ;60; and before
  // the first attempt the text leaves the age out.
  if (const auto& c = checks.amqp) {
    const std::string metrics = "connected=" + Bit(c->read.connected) +
                                "|last_publish_age=" + AgeText(c->publicationAge) + ";60;";
    const std::string text =
        !c->read.tried
            ? "not connected yet"
            : std::string(c->read.connected ? "connected" : "not connected") + ", " +
                  Since(c->read.lastPublication.has_value(), "publication", c->publicationAge);
    lines.push_back(Line(c->state, kAmqpService, metrics, text));
  }
  // TCMS has no connection state in its record, so its line carries the speed age alone.
  if (const auto& c = checks.tcms) {
    lines.push_back(Line(c->state, kTcmsService, "speed_age=" + AgeText(c->speedAge) + ";10;30",
                         Since(c->read.lastSpeed.has_value(), "valid speed", c->speedAge)));
  }
  return lines;
}

}  // namespace position::streamstatus
