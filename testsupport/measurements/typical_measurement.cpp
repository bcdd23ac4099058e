/*
 * Builds the one fixed GNSS measurement the tests start from; every field is a constant, so each
 * call returns equal data.
 */
#include "testsupport/measurements/typical_measurement.h"

#include <chrono>

namespace position::measurements {

gnss::Measurement Typical() {
  using namespace std::chrono;
  gnss::Measurement m;
  // The time is built from a calendar date plus a time of day, exact to the millisecond, so it
  // never depends on the current clock.
  m.headingSpeed.dateTime = sys_days{year{2023} / 6 / 27} + 14h + 16min + 16s + 250ms;
  m.headingSpeed.heading = 123.4;
  m.headingSpeed.speed = 87.264;
  m.position.time = "14:16:16Z";
  m.position.satellites = 9;
  m.position.latitude = 47.37764166666666;
  m.position.longitude = 8.556;
  m.position.elevation = 408.3;
  m.position.fixQuality = "GPS fix";
  m.position.hdop = 0.95;
  m.dop = {0.9, 1.6, 1.3};  // HDOP, PDOP, VDOP
  m.antenna = "GNSS1";
  m.rsu = "4711";
  m.gpsMode = "3D";
  return m;
}

}  // namespace position::measurements
