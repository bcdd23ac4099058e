#include "position/internal/hal/ccutcpclient/nmea/gga.h"

#include "position/internal/hal/ccutcpclient/nmea/parser.h"

namespace nmea {

Decoded<GGA> newGGA(BaseSentence&& s) {
  Decoded<GGA> out;
  static_cast<BaseSentence&>(out.value) = std::move(s);
  Parser p(out.value);
  readGGA(p, out.value);
  out.error = p.Err();
  return out;
}

void readGGA(Parser& p, GGA& m) {
  p.AssertType("GGA");
  m.Time = p.Time(0, "time");
  m.Latitude = p.LatLong(1, 2, "latitude", Axis::Latitude);
  m.Longitude = p.LatLong(3, 4, "longitude", Axis::Longitude);
  m.FixQuality = p.EnumString(5, "fix quality", {"0", "1", "2", "3", "4", "5", "6"});
  m.NumSatellites = p.Int64(6, "number of satellites");
  m.HDOP = p.Float64(7, "hdop");
  m.Altitude = p.Float64(8, "altitude");
  m.Separation = p.Float64(10, "separation");
  m.DGPSAge = p.String(12, "dgps age");
  m.DGPSId = p.String(13, "dgps id");
}

}  // namespace nmea
