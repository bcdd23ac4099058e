// GGA: fix data (time, position, fix quality, satellites in use, horizontal dilution, altitude).
#pragma once

#include <cstdint>
#include <string>

#include "shared/nmea/parser.h"
#include "shared/nmea/sentence.h"
#include "shared/nmea/types.h"

namespace position::nmea {

// The decoded fields of a GGA sentence. `Text` is the type of the fields kept as sent:
// std::string in the owning record, std::string_view into the sentence on the decoder's hot path.
template <class Text>
struct GGAFields {
  nmea::Time time;       // UTC time of the fix
  double latitude = 0;   // degrees, south negative
  double longitude = 0;  // degrees, west negative
  Text fixQuality;       // "0" to "6" as sent, or empty
  std::int64_t numSatellites = 0;
  double hdop = 0;
  double altitude = 0;
  double separation = 0;  // geoidal separation
  Text dgpsAge;           // as sent
  Text dgpsId;            // as sent
};

struct GGA : BaseSentence, GGAFields<std::string> {};

// Decodes the fields of a framed GGA sentence. The record is returned in every case, filled up
// to the first bad field, together with that field's error.
Decoded<GGA> NewGGA(BaseSentence&& s);

// Reads the GGA fields of the sentence behind `p` into `m`; NewGGA and the decoder's hot path
// share it.
template <class Text>
void ReadGGA(Parser& p, GGAFields<Text>& m) {
  p.AssertType("GGA");
  m.time = p.Time(0, "time");
  m.latitude = p.LatLong(1, 2, "latitude", Axis::Latitude);
  m.longitude = p.LatLong(3, 4, "longitude", Axis::Longitude);
  m.fixQuality = Text(p.EnumString(5, "fix quality", {"0", "1", "2", "3", "4", "5", "6"}));
  m.numSatellites = p.Int64(6, "number of satellites");
  m.hdop = p.Float64(7, "hdop");
  m.altitude = p.Float64(8, "altitude");
  m.separation = p.Float64(10, "separation");
  m.dgpsAge = Text(p.String(12, "dgps age"));
  m.dgpsId = Text(p.String(13, "dgps id"));
}

}  // namespace position::nmea
