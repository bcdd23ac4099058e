// The NMEA bundler of one connection: remembers the latest RMC and GSA sentence and, on each GGA,
// combines them into one Measurement for the GNSS queue.
#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "shared/channel/channel.h"
#include "shared/logging/deduplicator.h"
#include "shared/logging/logger.h"
#include "shared/measurement/measurement.h"

namespace position::ccutcpclient {

using gnss::GnssStream;

// Takes every complete sentence of a connection, in arrival order; waits while the GNSS queue is
// full (until `stop` fires).
using ProcessNmeaSentence = std::function<void(std::string_view sentence,
                                               const std::string& antenna, const std::string& rsu)>;

// A fresh bundler that reports through the connection loop's de-duplicator `dedup` and the
// antenna's context logger `logger`, and puts measurements on `gnssStream`.
ProcessNmeaSentence NewNmeaBundler(logging::LogDeduplicator& dedup, const logging::Entry& logger,
                                   GnssStream& gnssStream, std::stop_token stop = {});

}  // namespace position::ccutcpclient
