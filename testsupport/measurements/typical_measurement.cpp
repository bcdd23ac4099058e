#include "testsupport/measurements/typical_measurement.h"

#include <chrono>

namespace measurements {

gnss::Measurement Typical() {
  using namespace std::chrono;
  gnss::Measurement m;
  m.HeadingSpeed.DateTime = sys_days{year{2023} / 6 / 27} + 14h + 16min + 16s + 250ms;
  m.HeadingSpeed.Heading = 123.4;
  m.HeadingSpeed.Speed = 87.264;
  m.Position.Time = "14:16:16Z";
  m.Position.Satellites = 9;
  m.Position.Latitude = 47.37764166666666;
  m.Position.Longitude = 8.556;
  m.Position.Elevation = 408.3;
  m.Position.FixQuality = "GPS fix";
  m.Position.HDOP = 0.95;
  m.DOP = {0.9, 1.6, 1.3};  // HDOP, PDOP, VDOP
  m.Antenna = "GNSS1";
  m.RSU = "4711";
  m.GpsMode = "3D";
  return m;
}

}  // namespace measurements
