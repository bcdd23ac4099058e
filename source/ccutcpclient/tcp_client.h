// The reconnecting reader of one antenna's NMEA stream: connects to the CCU, cuts sentences out
// of the bytes, hands them to a fresh bundler per connection, and reconnects after a pause, behind
// a circuit breaker named after the antenna.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

#include "shared/channel/channel.h"
#include "shared/circuitbreaker/circuit_breaker.h"
#include "shared/errors/error.h"
#include "shared/logging/deduplicator.h"
#include "shared/logging/logger.h"
#include "shared/measurement/measurement.h"
#include "shared/streamstatus/status.h"

namespace position::ccutcpclient {

using gnss::GnssStream;

struct ReaderOptions {
  // A connection ends when no byte arrives for this long.
  std::chrono::nanoseconds readTimeout = std::chrono::seconds(5);
  // Wait between the end of one connection (or a refusal by the breaker) and the next attempt.
  std::chrono::nanoseconds reconnectPause = std::chrono::seconds(1);
  // Breaker: counts cleared this often while closed; time open (zero: the breaker's 60 s).
  std::chrono::nanoseconds breakerInterval = std::chrono::seconds(60);
  std::chrono::nanoseconds breakerTimeout = std::chrono::nanoseconds::zero();
  // The clock of the breaker and of a connection's times; empty: the steady clock.
  std::function<circuitbreaker::Clock::time_point()> now = nullptr;
  // Where the reader reports its connection and its valid fixes (none: nowhere); must outlive it.
  streamstatus::AntennaRecord* status = nullptr;
};

// What one connection did, for the breaker's success rule and for measurements.
struct ConnectionStats {
  std::uint64_t sentences = 0;  // complete sentences (from a dollar sign) handed to the bundler
  std::uint64_t bytes = 0;
  std::uint64_t readCalls = 0;
  // When the first and the latest of those sentences arrived.
  circuitbreaker::Clock::time_point firstSentenceAt = {};
  circuitbreaker::Clock::time_point lastSentenceAt = {};
};

// Runs until `stop` fires: one connection after another, through the antenna's breaker.
void RunAntennaReader(std::stop_token stop, const std::string& ccuHostPort,
                      const std::string& antenna, const std::string& rsu, GnssStream& gnssStream,
                      const ReaderOptions& options = {});

// One connection, from name resolution to its end; always ends with an error (of kind
// errors::Kind::kStopped when `stop` fired).
errors::Error RunConnection(std::stop_token stop, const std::string& ccuHostPort,
                            const std::string& antenna, const std::string& rsu,
                            logging::LogDeduplicator& dedup, const logging::Entry& logger,
                            GnssStream& gnssStream, const ReaderOptions& options,
                            ConnectionStats& stats);

// The breaker's settings for an antenna. A connection counts as a success when it delivered at
// least one complete sentence, and closes a half-open breaker on its own when it delivered
// sentences for a whole counting interval (`lastConnection` is read after each connection).
circuitbreaker::Settings GetCircuitBreakerSettings(const std::string& antenna,
                                                   const ReaderOptions& options,
                                                   const ConnectionStats& lastConnection);

// The breaker's state-change callback: a trace line and, for the main transitions, a debug line.
void CircuitBreakerStateChanged(const std::string& name, circuitbreaker::State from,
                                circuitbreaker::State to);

// The logger fields of an antenna's client.
logging::Entry AntennaLogger(const std::string& antenna);

}  // namespace position::ccutcpclient
