// GGA: fix data (time, position, fix quality, satellites in use, horizontal dilution, altitude).
#pragma once

#include <cstdint>
#include <string>

#include "position/internal/hal/ccutcpclient/nmea/parser.h"
#include "position/internal/hal/ccutcpclient/nmea/sentence.h"
#include "position/internal/hal/ccutcpclient/nmea/types.h"

namespace nmea {

// The decoded fields of a GGA sentence. `Text` is the type of the fields kept as sent:
// std::string in the owning record, std::string_view into the sentence on the decoder's hot path.
template <class Text>
struct GGAFields {
  nmea::Time Time;       // UTC time of the fix
  double Latitude = 0;   // degrees, south negative
  double Longitude = 0;  // degrees, west negative
  Text FixQuality;       // "0" to "6" as sent, or empty
  std::int64_t NumSatellites = 0;
  double HDOP = 0;
  double Altitude = 0;
  double Separation = 0;  // geoidal separation
  Text DGPSAge;           // as sent
  Text DGPSId;            // as sent
};

struct GGA : BaseSentence, GGAFields<std::string> {};

// Decodes the fields of a framed GGA sentence. The record is returned in every case, filled up
// to the first bad field, together with that field's error.
Decoded<GGA> newGGA(BaseSentence&& s);

// Reads the GGA fields of the sentence behind `p` into `m`; newGGA and the decoder's hot path
// share it.
template <class Text>
void readGGA(Parser& p, GGAFields<Text>& m) {
  p.AssertType("GGA");
  m.Time = p.Time(0, "time");
  m.Latitude = p.LatLong(1, 2, "latitude", Axis::Latitude);
  m.Longitude = p.LatLong(3, 4, "longitude", Axis::Longitude);
  m.FixQuality = Text(p.EnumString(5, "fix quality", {"0", "1", "2", "3", "4", "5", "6"}));
  m.NumSatellites = p.Int64(6, "number of satellites");
  m.HDOP = p.Float64(7, "hdop");
  m.Altitude = p.Float64(8, "altitude");
  m.Separation = p.Float64(10, "separation");
  m.DGPSAge = Text(p.String(12, "dgps age"));
  m.DGPSId = Text(p.String(13, "dgps id"));
}

}  // namespace nmea
