// RMC: recommended minimum data (time, validity, position, speed, course, date, variation).
#pragma once

#include <string>

#include "position/internal/hal/ccutcpclient/nmea/sentence.h"
#include "position/internal/hal/ccutcpclient/nmea/types.h"

namespace nmea {

struct RMC : BaseSentence {
  nmea::Time Time;        // UTC time of the fix
  std::string Validity;   // "A" (valid), "V" (warning) or empty
  double Latitude = 0;    // degrees, south negative
  double Longitude = 0;   // degrees, west negative
  double Speed = 0;       // knots
  double Course = 0;      // degrees
  nmea::Date Date;        // UTC date as sent
  double Variation = 0;   // degrees, negative when the direction is "W"
  std::string FFAMode;    // FAA mode indicator as sent, or empty when absent
  std::string NavStatus;  // navigation status, or empty when absent
};

// Decodes the fields of a framed RMC sentence; the record is returned in every case.
Decoded<RMC> newRMC(BaseSentence&& s);

class Parser;
// Reads the RMC fields of the sentence behind `p` into `m`, leaving its BaseSentence part alone;
// newRMC and the decoder's hot path share it.
void readRMC(Parser& p, RMC& m);

}  // namespace nmea
