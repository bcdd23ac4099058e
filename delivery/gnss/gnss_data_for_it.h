// The GNSS data message to the IT back end: the latest fix of one antenna with its dilution of
// precision, heading, speed and position, under the shared IT header. Fields are in the order
// of the message's JSON keys.
#pragma once

#include <cstdint>
#include <string>

#include "shared/itclient/records.h"
#include "shared/jsonenc/writer.h"
#include "shared/measurement/measurement.h"

namespace position::gnss {

struct GnssDataDilutionOfPrecision {
  double hdop = 0;
  double vdop = 0;
  double pdop = 0;
};

struct GnssDataHeading {
  double heading = 0;
  std::string timeOfMeasurement;
};

struct GnssDataSpeedOverGround {
  double speedOverGround = 0;
  std::string timeOfMeasurement;
};

struct GnssDataPosition {
  std::string time;  // time of day of the fix, hh:mm:ssZ
  std::int64_t numberOfSatelliteFixes = 0;
  std::string gpsMode;
  double latitude = 0;
  double longitude = 0;
  double elevation = 0;
};

// Unlike itclient::MeasurementMetaData, without a time.
struct GnssMeasurementMetaData {
  std::string source;
};

struct GnssValues {
  GnssDataDilutionOfPrecision dilutionOfPrecision;
  GnssDataHeading heading;
  GnssDataSpeedOverGround speedOverGround;
  GnssDataPosition position;
  GnssMeasurementMetaData measurementMetaData;
};

struct GnssDataForIt {
  itclient::TsbHeader tsbHeader;
  gnss::GnssValues gnssValues;
};

// The message for `m`, stamped with the current time; values are taken over unchanged.
GnssDataForIt BuildGnssDataForIt(const Measurement& m);

void WriteJson(jsonenc::Writer& w, const GnssDataDilutionOfPrecision& r);
void WriteJson(jsonenc::Writer& w, const GnssDataHeading& r);
void WriteJson(jsonenc::Writer& w, const GnssDataSpeedOverGround& r);
void WriteJson(jsonenc::Writer& w, const GnssDataPosition& r);
void WriteJson(jsonenc::Writer& w, const GnssMeasurementMetaData& r);
void WriteJson(jsonenc::Writer& w, const GnssValues& r);
void WriteJson(jsonenc::Writer& w, const GnssDataForIt& r);

}  // namespace position::gnss
