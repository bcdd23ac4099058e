/*
 * Judges every stream in use at one moment. Judge reads each used record's snapshot, computes its
 * age with AgeOf and picks its state, collecting the checks in the outputs' fixed order. Antennas
 * and TCMS are judged by age through AgeState, IT endpoints by breaker and failure count only, and
 * AMQP by connection first and publication age second. ServiceName and AgeText give the names and
 * the one-decimal seconds that every output shares.
 */
#include "shared/streamstatus/checks.h"

#include <charconv>

namespace position::streamstatus {
namespace {

// Since `last`, or since the start without one; never negative.
Clock::duration AgeOf(const std::optional<Clock::time_point>& last, Clock::time_point started,
                      Clock::time_point now) {
  const Clock::duration age = now - last.value_or(started);
  // A last event later than `now` would give a negative age; it is reported as zero instead.
  return age < Clock::duration::zero() ? Clock::duration::zero() : age;
}

CheckState AgeState(Clock::duration age, Clock::duration warn, Clock::duration crit) {
  // The comparisons are strict: an age of exactly 10 s is OK and exactly 30 s is WARN.
  if (age > crit) return CheckState::kCrit;
  if (age > warn) return CheckState::kWarn;
  return CheckState::kOk;
}

}  // namespace

Checks Judge(const Status& status, Clock::time_point now) {
  const Clock::time_point started = status.Started();
  Checks checks;
  for (int number : {1, 2}) {
    const AntennaRecord& record = status.Antenna(number);
    if (!record.Used()) continue;
    AntennaCheck c{.number = number, .read = record.Read(now)};
    c.fixAge = AgeOf(c.read.lastFix, started, now);
    // A disconnected antenna is CRIT before its age is looked at, however fresh its last fix.
    c.state = c.read.connected ? AgeState(c.fixAge, kFixWarn, kFixCrit) : CheckState::kCrit;
    checks.antennas.push_back(c);
  }
  for (Endpoint endpoint : kEndpoints) {
    const ItRecord& record = status.It(endpoint);
    if (!record.Used()) continue;
    // An IT check keeps the OK it starts with unless a branch below applies; its age is not
    // judged, so an endpoint that has sent nothing yet stays OK.
    ItCheck c{.endpoint = endpoint, .read = record.Read()};
    c.successAge = AgeOf(c.read.lastSuccess, started, now);
    if (c.read.breaker == Breaker::kOpen || c.read.failuresInARow > kFailuresCrit) {
      c.state = CheckState::kCrit;
    } else if (c.read.breaker == Breaker::kHalfOpen || c.read.failuresInARow > 0) {
      c.state = CheckState::kWarn;
    }
    checks.it.push_back(c);
  }
  if (status.Amqp().Used()) {
    AmqpCheck c{.read = status.Amqp().Read()};
    c.publicationAge = AgeOf(c.read.lastPublication, started, now);
    // Before the first attempt the publisher is OK whatever its age; after it, a lost connection
    // outranks a fresh publication.
    if (!c.read.tried) {
      c.state = CheckState::kOk;
    } else if (!c.read.connected) {
      c.state = CheckState::kCrit;
    } else if (c.publicationAge > kPublicationWarn) {
      c.state = CheckState::kWarn;
    }
    checks.amqp = c;
  }
  if (status.Tcms().Used()) {
    TcmsCheck c{.read = status.Tcms().Read()};
    c.speedAge = AgeOf(c.read.lastSpeed, started, now);
    c.state = AgeState(c.speedAge, kSpeedWarn, kSpeedCrit);
    checks.tcms = c;
  }
  return checks;
}

std::string ServiceName(const AntennaCheck& check) {
  return "Position GNSS" + std::to_string(check.number);
}

std::string ServiceName(const ItCheck& check) {
  return "Position IT " + std::string(EndpointName(check.endpoint));
}

std::string AgeText(Clock::duration age) {
  const double seconds = std::chrono::duration<double>(age).count();
  char buf[32];
  // Fixed notation with one decimal rounds, e.g. 10.001 s is written as 10.0, so a WARN can show
  // the same figure as an OK.
  const auto r = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed, 1);
  return std::string(buf, r.ptr);
}

}  // namespace position::streamstatus
