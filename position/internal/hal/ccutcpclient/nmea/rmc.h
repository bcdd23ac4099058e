// RMC: recommended minimum data (time, validity, position, speed, course, date, variation).
#pragma once

#include <string>

#include "position/internal/hal/ccutcpclient/nmea/parser.h"
#include "position/internal/hal/ccutcpclient/nmea/sentence.h"
#include "position/internal/hal/ccutcpclient/nmea/types.h"

namespace nmea {

// The decoded fields of an RMC sentence; `Text` as for GGAFields.
template <class Text>
struct RMCFields {
  nmea::Time Time;       // UTC time of the fix
  Text Validity;         // "A" (valid), "V" (warning) or empty
  double Latitude = 0;   // degrees, south negative
  double Longitude = 0;  // degrees, west negative
  double Speed = 0;      // knots
  double Course = 0;     // degrees
  nmea::Date Date;       // UTC date as sent
  double Variation = 0;  // degrees, negative when the direction is "W"
  Text FFAMode;          // FAA mode indicator as sent, or empty when absent
  Text NavStatus;        // navigation status, or empty when absent
};

struct RMC : BaseSentence, RMCFields<std::string> {};

// Decodes the fields of a framed RMC sentence; the record is returned in every case.
Decoded<RMC> newRMC(BaseSentence&& s);

// Reads the RMC fields of the sentence behind `p` into `m`; newRMC and the decoder's hot path
// share it.
template <class Text>
void readRMC(Parser& p, RMCFields<Text>& m) {
  p.AssertType("RMC");
  m.Time = p.Time(0, "time");
  m.Validity = Text(p.EnumString(1, "validity", {"A", "V"}));
  m.Latitude = p.LatLong(2, 3, "latitude", Axis::Latitude);
  m.Longitude = p.LatLong(4, 5, "longitude", Axis::Longitude);
  m.Speed = p.Float64(6, "speed");
  m.Course = p.Float64(7, "course");
  m.Date = p.Date(8, "date");
  m.Variation = p.Float64(9, "variation");
  if (p.EnumString(10, "direction", {"W", "E"}) == "W") m.Variation = -m.Variation;
  if (p.FieldCount() > 11) m.FFAMode = Text(p.String(11, "FAA mode"));
  if (p.FieldCount() > 12) {
    m.NavStatus = Text(p.EnumString(12, "navigation status", {"A", "D", "E", "M", "S", "N", "V"}));
  }
}

}  // namespace nmea
