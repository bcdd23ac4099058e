// Measurement: one bundled GNSS fix of one antenna, as the antenna clients put it on the GNSS queue
// and the GNSS stream delivers it. Plain values, copied by value.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "pkg/channel/channel.h"

namespace gnss {

struct HeadingSpeed {
  std::chrono::system_clock::time_point
      DateTime;        // UTC time of the RMC fix, millisecond resolution
  double Heading = 0;  // course over ground, degrees true
  double Speed = 0;    // km/h, rounded to three decimals
};

struct Position {
  std::string Time;  // GGA time of day, hh:mm:ssZ
  std::int64_t Satellites = 0;
  double Latitude = 0;   // decimal degrees, south negative
  double Longitude = 0;  // decimal degrees, west negative
  double Elevation = 0;  // GGA altitude as sent
  std::string FixQuality;
  double HDOP = 0;
};

// Not the order of the NMEA decoder's DOP, and without its mode.
struct DOP {
  double HDOP = 0;
  double PDOP = 0;
  double VDOP = 0;
};

struct Measurement {
  gnss::HeadingSpeed HeadingSpeed;
  gnss::Position Position;
  gnss::DOP DOP;
  std::string Antenna;  // "GNSS1" or "GNSS2"
  std::string RSU;      // the unit number
  std::string GpsMode;  // "NoFix", "2D", "3D" or empty
};

// The bounded queue from the antenna readers to the GNSS flow.
using GnssStream = channel::Channel<Measurement>;

}  // namespace gnss
