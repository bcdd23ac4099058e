// The GNSS data message to the IT back end: the latest fix of one antenna with its dilution of
// precision, heading, speed and position, under the shared IT header. Fields are in the order
// of the message's JSON keys.
#pragma once

#include <cstdint>
#include <string>

#include "pkg/itclient/records.h"
#include "pkg/jsonenc/writer.h"
#include "position/internal/streams/measurement/measurement.h"

namespace gnss {

struct GnssDataDilutionOfPrecision {
  double Hdop = 0;
  double Vdop = 0;
  double Pdop = 0;
};

struct GnssDataHeading {
  double Heading = 0;
  std::string TimeOfMeasurement;
};

struct GnssDataSpeedOverGround {
  double SpeedOverGround = 0;
  std::string TimeOfMeasurement;
};

struct GnssDataPosition {
  std::string Time;  // time of day of the fix, hh:mm:ssZ
  std::int64_t NumberOfSatelliteFixes = 0;
  std::string GpsMode;
  double Latitude = 0;
  double Longitude = 0;
  double Elevation = 0;
};

// Unlike itclient::MeasurementMetaData, without a time.
struct GnssMeasurementMetaData {
  std::string Source;
};

struct GnssValues {
  GnssDataDilutionOfPrecision DilutionOfPrecision;
  GnssDataHeading Heading;
  GnssDataSpeedOverGround SpeedOverGround;
  GnssDataPosition Position;
  GnssMeasurementMetaData MeasurementMetaData;
};

struct GnssDataForIt {
  itclient::TsbHeader TsbHeader;
  gnss::GnssValues GnssValues;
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

}  // namespace gnss
