/*
 * Renders Judge's checks as Prometheus text: the build info first, then position_check_state for
 * every used stream, then the antenna, endpoint, AMQP and TCMS families. Each family's samples are
 * gathered into a vector before Writer::Family writes it, so all samples of one family sit
 * together under a single HELP and TYPE pair. Label values pass through Escaped, and ages use
 * AgeText so they match the local check's figures.
 */
#include "shared/streamstatus/prometheus_text.h"

#include <vector>

#include "shared/streamstatus/checks.h"

namespace position::streamstatus {
namespace {

// A label value with backslash, double quote and line feed escaped.
std::string Escaped(std::string_view value) {
  std::string out;
  for (const char c : value) {
    // A backslash or a double quote gets a backslash in front; a raw line feed would end the
    // sample line, so it becomes backslash followed by n.
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Builds the text family by family: a family without samples is left out, HELP and TYPE too.
class Writer {
 public:
  struct Sample {
    std::string labels;  // `name="value"`, or empty
    std::string value;
  };

  void Family(const char* name, const char* help, const std::vector<Sample>& samples) {
    // Skipping here keeps an unused stream out entirely, rather than leaving a HELP and TYPE with
    // nothing under them.
    if (samples.empty()) return;
    text_ += std::string("# HELP ") + name + " " + help + "\n";
    text_ += std::string("# TYPE ") + name + " gauge\n";
    for (const Sample& s : samples) {
      text_ += name;
      // Empty labels give the bare metric name, as for the single AMQP and TCMS gauges.
      if (!s.labels.empty()) text_ += "{" + s.labels + "}";
      text_ += " " + s.value + "\n";
    }
  }
  // Moves the text out, leaving the Writer spent; PrometheusText calls it once, at the end.
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

std::string Label(const char* name, std::string_view value) {
  return std::string(name) + "=\"" + Escaped(value) + "\"";
}

// The same 0, 1, 2 as the first field of a local check line.
std::string Number(CheckState state) { return std::to_string(static_cast<int>(state)); }

}  // namespace

std::string PrometheusText(const Status& status, Clock::time_point now, std::string_view version) {
  const Checks checks = Judge(status, now);
  Writer w;
  // Always written, so the text has this family even when no stream is in use.
  w.Family("position_build_info", "The version of the running service.",
           {{Label("version", version), "1"}});

  // States of every kind of stream share one family, labelled with the same service names as the
  // local check.
  std::vector<Writer::Sample> states;
  for (const AntennaCheck& c : checks.antennas) {
    states.push_back({Label("service", ServiceName(c)), Number(c.state)});
  }
  for (const ItCheck& c : checks.it) {
    states.push_back({Label("service", ServiceName(c)), Number(c.state)});
  }
  if (checks.amqp) states.push_back({Label("service", kAmqpService), Number(checks.amqp->state)});
  if (checks.tcms) states.push_back({Label("service", kTcmsService), Number(checks.tcms->state)});
  w.Family("position_check_state",
           "The state of the service's Checkmk local check: 0 OK, 1 WARN, 2 CRIT.", states);

  // The three antenna families are filled in one pass, so each lists the antennas in the same
  // order.
  std::vector<Writer::Sample> connected, fixAge, fixes;
  for (const AntennaCheck& c : checks.antennas) {
    const std::string antenna = Label("antenna", std::to_string(c.number));
    connected.push_back({antenna, c.read.connected ? "1" : "0"});
    fixAge.push_back({antenna, AgeText(c.fixAge)});
    fixes.push_back({antenna, std::to_string(c.read.fixesPerMinute)});
  }
  w.Family("position_antenna_connected", "Whether the antenna's TCP connection is up.", connected);
  w.Family("position_antenna_last_fix_age_seconds",
           "Seconds since the antenna's last valid fix (since the start without one).", fixAge);
  w.Family("position_antenna_fixes_per_minute", "Valid fixes of the antenna in the last minute.",
           fixes);

  std::vector<Writer::Sample> successAge, failures, breaker;
  for (const ItCheck& c : checks.it) {
    // Built once per endpoint and shared by its three samples.
    const std::string endpoint = Label("endpoint", EndpointName(c.endpoint));
    successAge.push_back({endpoint, AgeText(c.successAge)});
    failures.push_back({endpoint, std::to_string(c.read.failuresInARow)});
    // The enumerator's numeric value, kClosed 0, kHalfOpen 1, kOpen 2, which the HELP text spells
    // out; reordering Breaker would change the exported numbers.
    breaker.push_back({endpoint, std::to_string(static_cast<int>(c.read.breaker))});
  }
  w.Family("position_it_last_success_age_seconds",
           "Seconds since the endpoint's last delivery (since the start without one).", successAge);
  w.Family("position_it_failures_in_a_row", "Failed deliveries to the endpoint since the last one.",
           failures);
  w.Family("position_it_breaker_state",
           "The endpoint's circuit breaker: 0 closed, 1 half-open, 2 open.", breaker);

  // One publisher and one TCMS client, so their samples carry no labels.
  if (const auto& c = checks.amqp) {
    w.Family("position_amqp_connected", "Whether the AMQP publisher is connected.",
             {{"", c->read.connected ? "1" : "0"}});
    w.Family("position_amqp_last_publish_age_seconds",
             "Seconds since the last publication (since the start without one).",
             {{"", AgeText(c->publicationAge)}});
  }
  if (const auto& c = checks.tcms) {
    w.Family("position_tcms_last_speed_age_seconds",
             "Seconds since the last valid speed from the TCMS (since the start without one).",
             {{"", AgeText(c->speedAge)}});
  }
  return w.Take();
}

}  // namespace position::streamstatus
