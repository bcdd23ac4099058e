// GGA: fix data (time, position, fix quality, satellites in use, horizontal dilution, altitude).
#pragma once

#include <cstdint>
#include <string_view>

#include "shared/nmea/date_time.h"
#include "shared/nmea/field_reader.h"

namespace position::nmea {

// The fields of a GGA sentence as read; the texts are views into the sentence.
struct GGA {
  nmea::Time time;              // UTC time of the fix
  double latitude = 0;          // degrees, south negative
  double longitude = 0;         // degrees, west negative
  std::string_view fixQuality;  // "0" to "6" as sent, or empty
  std::int64_t numSatellites = 0;
  double hdop = 0;
  double altitude = 0;       // metres above mean sea level
  double separation = 0;     // geoidal separation, metres
  std::string_view dgpsAge;  // as sent
  std::string_view dgpsId;   // as sent
};

// The data fields every GGA has; a GGA may carry more, which are not read.
inline constexpr size_t kGgaFields = 14;

// Reads the fields of a GGA into `gga`.
void ReadGGA(FieldReader& fields, GGA& gga);

}  // namespace position::nmea
