// The GNSS flow's delivery to the IT back end: one sender for the GNSS data endpoint, made once,
// and a function that builds and sends the message of one measurement.
#pragma once

#include <functional>
#include <memory>

#include "shared/errors/result.h"
#include "shared/itclient/put_sender.h"
#include "shared/logging/deduplicator.h"
#include "shared/logging/logger.h"
#include "shared/measurement/measurement.h"

namespace position::gnss {

// Builds the GNSS data message of the measurement and PUTs it; the error is the sender's, which
// has already logged it.
using ItDelivery = std::function<errors::Result<void>(const Measurement&)>;

// Delivers to `destination`; `dedup` is the flow's de-duplicator and `logger` its stream logger.
ItDelivery PostGnssDataToIt(const itclient::Destination& destination,
                            std::shared_ptr<logging::LogDeduplicator> dedup,
                            const logging::Entry& logger);

}  // namespace position::gnss
