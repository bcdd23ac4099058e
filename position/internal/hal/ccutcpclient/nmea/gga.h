// GGA: fix data (time, position, fix quality, satellites in use, horizontal dilution, altitude).
#pragma once

#include <cstdint>
#include <string>

#include "position/internal/hal/ccutcpclient/nmea/sentence.h"
#include "position/internal/hal/ccutcpclient/nmea/types.h"

namespace nmea {

struct GGA : BaseSentence {
  nmea::Time Time;         // UTC time of the fix
  double Latitude = 0;     // degrees, south negative
  double Longitude = 0;    // degrees, west negative
  std::string FixQuality;  // "0" to "6" as sent, or empty
  std::int64_t NumSatellites = 0;
  double HDOP = 0;
  double Altitude = 0;
  double Separation = 0;  // geoidal separation
  std::string DGPSAge;    // as sent
  std::string DGPSId;     // as sent
};

// Decodes the fields of a framed GGA sentence. The record is returned in every case, filled up
// to the first bad field, together with that field's error.
Decoded<GGA> newGGA(BaseSentence&& s);

class Parser;
// Reads the GGA fields of the sentence behind `p` into `m`, leaving its BaseSentence part alone;
// newGGA and the decoder's hot path share it.
void readGGA(Parser& p, GGA& m);

}  // namespace nmea
