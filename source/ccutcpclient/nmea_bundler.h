// The NMEA bundler of one connection: remembers the latest RMC and GSA sentence and, on each GGA,
// combines them into one Measurement for the GNSS queue.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "shared/channel/channel.h"
#include "shared/logging/deduplicator.h"
#include "shared/logging/logger.h"
#include "shared/measurement/measurement.h"
#include "shared/nmea/decoder.h"

namespace position::ccutcpclient {

using gnss::GnssStream;

// Takes every complete sentence of a connection, in arrival order, and puts measurements on the
// GNSS queue; waits while the queue is full (until the stop given at construction fires). Reports
// through the connection loop's de-duplicator and the antenna's context logger.
class NmeaBundler {
 public:
  NmeaBundler(logging::LogDeduplicator& dedup, logging::Entry logger, GnssStream& gnssStream,
              std::stop_token stop = {});

  // The valid fixes put on the queue so far.
  std::uint64_t Fixes() const { return fixes_; }

  // Decodes `sentence` and takes it into the bundle of the connection of `antenna` on unit `rsu`.
  void Process(std::string_view sentence, const std::string& antenna, const std::string& rsu);
  // The same for a sentence decoded already, for a caller that reads the decoded fields itself.
  void Process(std::string_view sentence, const nmea::DecodedSentence& decoded,
               const std::string& antenna, const std::string& rsu);

 private:
  void Refused(std::string_view sentence, const errors::Error& error);
  void Take(std::string_view sentence, const nmea::GSA& gsa);
  void Take(std::string_view sentence, const nmea::RMC& rmc);
  // A GGA completes the bundle: with an RMC before it, a measurement is made.
  void Take(std::string_view sentence, const nmea::GGA& gga, const std::string& antenna,
            const std::string& rsu);

  logging::LogDeduplicator& dedup_;
  const logging::Entry logger_;
  GnssStream& gnssStream_;
  // The connection's stop, linked to the queue once rather than at every wait for room.
  const GnssStream::StopLink stop_;
  // Whether the bundle has an RMC and a GSA, and their values; the RMC's text when its values
  // carry an error.
  bool haveRmc_ = false;
  bool haveGsa_ = false;
  nmea::Decoded<nmea::HeadingSpeed> rmcValues_;
  nmea::DOP gsaValues_;
  std::string rmc_;
  std::uint64_t fixes_ = 0;
};

}  // namespace position::ccutcpclient
