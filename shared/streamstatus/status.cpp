/*
 * Implements the records' reports and reads, each under the record's own mutex, so components may
 * report while an output reads. AntennaRecord counts fixes in a ring of 61 slots keyed by the
 * steady clock's whole second modulo 61: the current second plus the 60 counted ones, so filling
 * the current second never overwrites a second still inside the window that Read sums.
 */
#include "shared/streamstatus/status.h"

namespace position::streamstatus {
namespace {

std::int64_t SecondOf(Clock::time_point t) {
  // Floor rather than truncation, so a negative time rounds down and every second stays one second
  // wide.
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::size_t SlotOf(std::int64_t second) {
  const std::int64_t n = 61;
  // Plain % keeps the sign of a negative second; adding n and taking % again maps e.g. -1 to 60.
  return static_cast<std::size_t>(((second % n) + n) % n);
}

}  // namespace

void AntennaRecord::SetConnected(bool connected) {
  syncutil::MutexLock lock(mutex_);
  connected_ = connected;
}

void AntennaRecord::ReportFix(Clock::time_point at, int count) {
  const std::int64_t second = SecondOf(at);
  syncutil::MutexLock lock(mutex_);
  lastFix_ = at;
  Second& slot = seconds_[SlotOf(second)];
  // A slot still holding a second from 61 s earlier is restarted at zero before counting, e.g.
  // seconds 1039 and 1100 both land in slot 2.
  if (slot.second != second) slot = Second{second, 0};
  slot.fixes += count;
}

AntennaRecord::Snapshot AntennaRecord::Read(Clock::time_point now) const {
  const std::int64_t nowSecond = SecondOf(now);
  syncutil::MutexLock lock(mutex_);
  Snapshot s{.connected = connected_, .lastFix = lastFix_, .fixesPerMinute = 0};
  for (const Second& slot : seconds_) {
    // Both stale slots and the current, still filling second fall outside: at second 1100 the
    // window is 1040 to 1099.
    if (slot.second >= nowSecond - 60 && slot.second < nowSecond) s.fixesPerMinute += slot.fixes;
  }
  return s;
}

void ItRecord::ReportSuccess(Clock::time_point at) {
  syncutil::MutexLock lock(mutex_);
  lastSuccess_ = at;
  // A success ends the run of failures; the time of the last success is kept across later
  // failures.
  failuresInARow_ = 0;
}

void ItRecord::ReportFailure() {
  syncutil::MutexLock lock(mutex_);
  ++failuresInARow_;
}

void ItRecord::SetBreaker(Breaker breaker) {
  syncutil::MutexLock lock(mutex_);
  breaker_ = breaker;
}

ItRecord::Snapshot ItRecord::Read() const {
  syncutil::MutexLock lock(mutex_);
  return Snapshot{
      .lastSuccess = lastSuccess_, .failuresInARow = failuresInARow_, .breaker = breaker_};
}

void AmqpRecord::SetConnected(bool connected) {
  syncutil::MutexLock lock(mutex_);
  // Any call, true or false, counts as an attempt, which is what ends the not-tried state.
  tried_ = true;
  connected_ = connected;
}

void AmqpRecord::ReportPublication(Clock::time_point at) {
  syncutil::MutexLock lock(mutex_);
  lastPublication_ = at;
}

AmqpRecord::Snapshot AmqpRecord::Read() const {
  syncutil::MutexLock lock(mutex_);
  return Snapshot{.tried = tried_, .connected = connected_, .lastPublication = lastPublication_};
}

void TcmsRecord::ReportSpeed(Clock::time_point at) {
  syncutil::MutexLock lock(mutex_);
  lastSpeed_ = at;
}

TcmsRecord::Snapshot TcmsRecord::Read() const {
  syncutil::MutexLock lock(mutex_);
  return Snapshot{.lastSpeed = lastSpeed_};
}

std::string_view EndpointName(Endpoint endpoint) {
  switch (endpoint) {
    case Endpoint::kGnssData:
      return "gnssdata";
    case Endpoint::kSpeedOverGround:
      return "speedoverground";
    case Endpoint::kStateDetermination:
      return "statedetermination";
  }
  // Reached only by a value outside the three enumerators.
  return "";
}

}  // namespace position::streamstatus
