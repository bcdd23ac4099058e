// The monitoring state: one small record per stream of the service (antenna, IT endpoint, AMQP,
// TCMS), into which the component that runs the stream reports its events, and from which the
// outputs (local_check.h, prometheus_text.h, status_line.h) judge each stream at read time.
//
// The service owns one Status and hands its records by reference to the components. A record
// that no component uses stays out of every output: only the streams that run on the unit appear.
// Reports cost a short lock and no allocation, so that they may sit on the per-fix path.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "shared/sync/mutex.h"
#include "shared/sync/thread_annotations.h"

namespace position::streamstatus {

// Ages are measured on the steady clock: a change of the wall clock does not age a stream.
using Clock = std::chrono::steady_clock;

// Marks whether a stream runs on this unit; set once by whoever starts the stream.
class InUse {
 public:
  void Use() { used_.store(true, std::memory_order_relaxed); }
  bool Used() const { return used_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> used_{false};
};

// One antenna's reader: its TCP connection and its valid fixes.
class AntennaRecord : public InUse {
 public:
  struct Snapshot {
    bool connected = false;
    std::optional<Clock::time_point> lastFix;
    // Fixes in the 60 whole seconds before the one read in: steady at a steady rate, where a
    // window that ends mid-second would count a 1 Hz receiver's fixes as 59 or 60 by turns.
    int fixesPerMinute = 0;
  };

  void SetConnected(bool connected);
  // `count` fixes that arrived at `at` together.
  void ReportFix(Clock::time_point at, int count = 1);
  Snapshot Read(Clock::time_point now) const;

 private:
  // Fixes counted per second of the steady clock: the minute counted and the current second.
  struct Second {
    std::int64_t second = -1;
    int fixes = 0;
  };
  mutable syncutil::Mutex mutex_;
  bool connected_ GUARDED_BY(mutex_) = false;
  std::optional<Clock::time_point> lastFix_ GUARDED_BY(mutex_);
  std::array<Second, 61> seconds_ GUARDED_BY(mutex_){};
};

// The state of a circuit breaker in front of an IT endpoint.
enum class Breaker { kClosed, kHalfOpen, kOpen };

// One IT endpoint's sender: its successes, failures and breaker.
class ItRecord : public InUse {
 public:
  struct Snapshot {
    std::optional<Clock::time_point> lastSuccess;
    std::uint64_t failuresInARow = 0;
    Breaker breaker = Breaker::kClosed;
  };

  void ReportSuccess(Clock::time_point at);
  void ReportFailure();
  void SetBreaker(Breaker breaker);
  Snapshot Read() const;

 private:
  mutable syncutil::Mutex mutex_;
  std::optional<Clock::time_point> lastSuccess_ GUARDED_BY(mutex_);
  std::uint64_t failuresInARow_ GUARDED_BY(mutex_) = 0;
  Breaker breaker_ GUARDED_BY(mutex_) = Breaker::kClosed;
};

// The AMQP publisher: its connection and its publications.
class AmqpRecord : public InUse {
 public:
  struct Snapshot {
    bool tried = false;  // the publisher has tried to connect at least once
    bool connected = false;
    std::optional<Clock::time_point> lastPublication;
  };

  // The end of an attempt to connect, or a connection lost (false) on a send.
  void SetConnected(bool connected);
  void ReportPublication(Clock::time_point at);
  Snapshot Read() const;

 private:
  mutable syncutil::Mutex mutex_;
  bool tried_ GUARDED_BY(mutex_) = false;
  bool connected_ GUARDED_BY(mutex_) = false;
  std::optional<Clock::time_point> lastPublication_ GUARDED_BY(mutex_);
};

// The TCMS client: its valid speeds.
class TcmsRecord : public InUse {
 public:
  struct Snapshot {
    std::optional<Clock::time_point> lastSpeed;
  };

  void ReportSpeed(Clock::time_point at);
  Snapshot Read() const;

 private:
  mutable syncutil::Mutex mutex_;
  std::optional<Clock::time_point> lastSpeed_ GUARDED_BY(mutex_);
};

// The IT endpoints, in the order the outputs list them.
enum class Endpoint { kGnssData, kSpeedOverGround, kStateDetermination };
inline constexpr std::array<Endpoint, 3> kEndpoints = {
    Endpoint::kGnssData, Endpoint::kSpeedOverGround, Endpoint::kStateDetermination};
// "gnssdata", "speedoverground", "statedetermination".
std::string_view EndpointName(Endpoint endpoint);

// Every record of the service. A stream with no event yet counts its age from `started`, so that
// a stream that never worked alarms on the same thresholds as one that stopped.
class Status {
 public:
  explicit Status(Clock::time_point started) : started_(started) {}
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;

  Clock::time_point Started() const { return started_; }

  // `number` is 1 or 2.
  AntennaRecord& Antenna(int number) { return antennas_.at(static_cast<std::size_t>(number - 1)); }
  const AntennaRecord& Antenna(int number) const {
    return antennas_.at(static_cast<std::size_t>(number - 1));
  }
  ItRecord& It(Endpoint endpoint) { return it_.at(static_cast<std::size_t>(endpoint)); }
  const ItRecord& It(Endpoint endpoint) const { return it_.at(static_cast<std::size_t>(endpoint)); }
  AmqpRecord& Amqp() { return amqp_; }
  const AmqpRecord& Amqp() const { return amqp_; }
  TcmsRecord& Tcms() { return tcms_; }
  const TcmsRecord& Tcms() const { return tcms_; }

 private:
  const Clock::time_point started_;
  std::array<AntennaRecord, 2> antennas_;
  std::array<ItRecord, 3> it_;
  AmqpRecord amqp_;
  TcmsRecord tcms_;
};

}  // namespace position::streamstatus
