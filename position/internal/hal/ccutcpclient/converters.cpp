/*
 * Copies NMEA decoder records into gnss records with designated initializers, so a gnss field not
 * named here keeps its default.
 */
#include "position/internal/hal/ccutcpclient/converters.h"

namespace gnss {

HeadingSpeed ToGnssHeadingSpeed(const nmea::HeadingSpeed& hs) {
  return HeadingSpeed{.dateTime = hs.dateTime, .heading = hs.heading, .speed = hs.speed};
}

Position ToGnssPosition(const nmea::Position& p) {
  return Position{.time = p.time,
                  .satellites = p.satellites,
                  .latitude = p.latitude,
                  .longitude = p.longitude,
                  .elevation = p.elevation,
                  .fixQuality = p.fixQuality,
                  .hdop = p.hdop};
}

}  // namespace gnss
