// RMC: recommended minimum data (time, validity, position, speed, course, date, variation).
#pragma once

#include <string_view>

#include "shared/nmea/date_time.h"
#include "shared/nmea/field_reader.h"

namespace position::nmea {

// The fields of an RMC sentence as read; the texts are views into the sentence.
struct RMC {
  nmea::Time time;             // UTC time of the fix
  std::string_view validity;   // "A" (valid), "V" (warning) or empty
  double latitude = 0;         // degrees, south negative
  double longitude = 0;        // degrees, west negative
  double speed = 0;            // knots
  double course = 0;           // degrees
  nmea::Date date;             // UTC date as sent
  double variation = 0;        // degrees, negative when the direction is "W"
  std::string_view faaMode;    // FAA mode indicator as sent, or empty when absent
  std::string_view navStatus;  // navigation status, or empty when absent
};

// The data fields every RMC has; NMEA 2.3 adds the FAA mode, 4.1 the navigation status.
inline constexpr size_t kRmcFields = 11;

// Reads the fields of an RMC into `rmc`.
void ReadRMC(FieldReader& fields, RMC& rmc);

}  // namespace position::nmea
