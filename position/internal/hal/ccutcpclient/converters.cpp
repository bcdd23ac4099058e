#include "position/internal/hal/ccutcpclient/converters.h"

namespace gnss {

HeadingSpeed ToGnssHeadingSpeed(const nmea::HeadingSpeed& hs) {
  return HeadingSpeed{.DateTime = hs.DateTime, .Heading = hs.Heading, .Speed = hs.Speed};
}

Position ToGnssPosition(const nmea::Position& p) {
  return Position{.Time = p.Time,
                  .Satellites = p.Satellites,
                  .Latitude = p.Latitude,
                  .Longitude = p.Longitude,
                  .Elevation = p.Elevation,
                  .FixQuality = p.FixQuality,
                  .HDOP = p.HDOP};
}

}  // namespace gnss
