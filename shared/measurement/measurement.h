// Measurement: one bundled GNSS fix of one antenna, as the antenna clients put it on the GNSS queue
// and the GNSS stream delivers it. Plain values, copied by value.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "shared/channel/channel.h"

namespace position::gnss {

// Time, heading and speed of an RMC fix.
struct HeadingSpeed {
  std::chrono::system_clock::time_point dateTime{};  // UTC, milliseconds; zero when unusable
  double heading = 0;                                // course over ground, degrees true
  double speed = 0;                                  // km/h, rounded to three decimals
};

// Position of a GGA fix.
struct Position {
  std::string time;  // GGA time of day, hh:mm:ssZ, milliseconds dropped
  std::int64_t satellites = 0;
  double latitude = 0;   // decimal degrees, south negative
  double longitude = 0;  // decimal degrees, west negative
  double elevation = 0;  // the GGA altitude, as sent
  std::string fixQuality;
  double hdop = 0;
};

// Not the order of the NMEA decoder's DOP, and without its mode.
struct DOP {
  double hdop = 0;
  double pdop = 0;
  double vdop = 0;
};

struct Measurement {
  gnss::HeadingSpeed headingSpeed;
  gnss::Position position;
  gnss::DOP dop;
  std::string antenna;  // "GNSS1" or "GNSS2"
  std::string rsu;      // the unit number
  std::string gpsMode;  // "NoFix", "2D", "3D" or empty
};

// The bounded queue from the antenna readers to the GNSS flow.
using GnssStream = channel::Channel<Measurement>;

}  // namespace position::gnss
