#include "shared/nmea/rmc.h"

namespace position::nmea {

// $GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A
//
//  field  content                        unit / form       empty
//  0      UTC time of the fix            hhmmss[.sss]      yes: not valid
//  1      validity                       A or V            yes
//  2, 3   latitude, N or S               ddmm.mmmm         no
//  4, 5   longitude, E or W              dddmm.mmmm        no
//  6      speed over ground              knots             yes: 0
//  7      course over ground             degrees true      yes: 0
//  8      UTC date                       ddmmyy            yes: not valid
//  9      magnetic variation             degrees           yes: 0
//  10     direction of the variation     E or W            yes
//  11     FAA mode (optional)            as sent           yes
//  12     navigation status (optional)   A D E M S N V     yes
void ReadRMC(FieldReader& fields, RMC& rmc) {
  rmc.time = fields.Time(0, "time");
  rmc.validity = fields.Enum(1, "validity", {"A", "V"});
  rmc.latitude = fields.Coordinate(2, 3, "latitude", Axis::Latitude);
  rmc.longitude = fields.Coordinate(4, 5, "longitude", Axis::Longitude);
  rmc.speed = fields.Number(6, "speed").value_or(0);
  rmc.course = fields.Number(7, "course").value_or(0);
  rmc.date = fields.Date(8, "date");
  rmc.variation = fields.Number(9, "variation").value_or(0);
  if (fields.Enum(10, "direction", {"W", "E"}) == "W") rmc.variation = -rmc.variation;
  rmc.faaMode = fields.Text(11, "FAA mode");
  rmc.navStatus = fields.Enum(12, "navigation status", {"A", "D", "E", "M", "S", "N", "V"});
}

}  // namespace position::nmea
