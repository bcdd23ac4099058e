// Field-by-field copies of the NMEA decoder's records into the gnss records of a Measurement.
#pragma once

#include "position/internal/hal/ccutcpclient/nmea/nmea_parser.h"
#include "position/internal/streams/measurement/measurement.h"

namespace gnss {

HeadingSpeed ToGnssHeadingSpeed(const nmea::HeadingSpeed& hs);
Position ToGnssPosition(const nmea::Position& p);

}  // namespace gnss
