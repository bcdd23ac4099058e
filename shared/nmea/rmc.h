// RMC: recommended minimum data (time, validity, position, speed, course, date, variation).
#pragma once

#include <string>

#include "shared/nmea/parser.h"
#include "shared/nmea/sentence.h"
#include "shared/nmea/types.h"

namespace position::nmea {

// The decoded fields of an RMC sentence; `Text` as for GGAFields.
template <class Text>
struct RMCFields {
  nmea::Time time;       // UTC time of the fix
  Text validity;         // "A" (valid), "V" (warning) or empty
  double latitude = 0;   // degrees, south negative
  double longitude = 0;  // degrees, west negative
  double speed = 0;      // knots
  double course = 0;     // degrees
  nmea::Date date;       // UTC date as sent
  double variation = 0;  // degrees, negative when the direction is "W"
  Text faaMode;          // FAA mode indicator as sent, or empty when absent
  Text navStatus;        // navigation status, or empty when absent
};

struct RMC : BaseSentence, RMCFields<std::string> {};

// Decodes the fields of a framed RMC sentence; the record is returned in every case.
Decoded<RMC> NewRMC(BaseSentence&& s);

// Reads the RMC fields of the sentence behind `p` into `m`; NewRMC and the decoder's hot path
// share it.
template <class Text>
void ReadRMC(Parser& p, RMCFields<Text>& m) {
  p.AssertType("RMC");
  m.time = p.Time(0, "time");
  m.validity = Text(p.EnumString(1, "validity", {"A", "V"}));
  m.latitude = p.LatLong(2, 3, "latitude", Axis::Latitude);
  m.longitude = p.LatLong(4, 5, "longitude", Axis::Longitude);
  m.speed = p.Float64(6, "speed");
  m.course = p.Float64(7, "course");
  m.date = p.Date(8, "date");
  m.variation = p.Float64(9, "variation");
  if (p.EnumString(10, "direction", {"W", "E"}) == "W") m.variation = -m.variation;
  if (p.FieldCount() > 11) m.faaMode = Text(p.String(11, "FAA mode"));
  if (p.FieldCount() > 12) {
    m.navStatus = Text(p.EnumString(12, "navigation status", {"A", "D", "E", "M", "S", "N", "V"}));
  }
}

}  // namespace position::nmea
