#include "shared/nmea/gga.h"

namespace position::nmea {

// $GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47
//
//  field  content                        unit / form       empty
//  0      UTC time of the fix            hhmmss[.sss]      yes: not valid
//  1, 2   latitude, N or S               ddmm.mmmm         no
//  3, 4   longitude, E or W              dddmm.mmmm        no
//  5      fix quality                    0 to 6            yes
//  6      satellites in use              count             yes: 0
//  7      horizontal dilution            HDOP              yes: 0
//  8      altitude above mean sea level  metres            yes: 0
//  9      unit of the altitude, M        (not read)
//  10     geoidal separation             metres            yes: 0
//  11     unit of the separation, M      (not read)
//  12     age of the differential data   seconds, as sent  yes
//  13     differential station ID        as sent           yes
void ReadGGA(FieldReader& fields, GGA& gga) {
  gga.time = fields.Time(0, "time");
  gga.latitude = fields.Coordinate(1, 2, "latitude", Axis::Latitude);
  gga.longitude = fields.Coordinate(3, 4, "longitude", Axis::Longitude);
  gga.fixQuality = fields.Enum(5, "fix quality", {"0", "1", "2", "3", "4", "5", "6"});
  gga.numSatellites = fields.Integer(6, "number of satellites").value_or(0);
  gga.hdop = fields.Number(7, "hdop").value_or(0);
  gga.altitude = fields.Number(8, "altitude").value_or(0);
  gga.separation = fields.Number(10, "separation").value_or(0);
  gga.dgpsAge = fields.Text(12, "dgps age");
  gga.dgpsId = fields.Text(13, "dgps id");
}

}  // namespace position::nmea
