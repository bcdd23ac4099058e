/*
 * Turns one Measurement into the GNSS data message for the IT back end and writes it as JSON.
 * BuildGnssDataForIt copies the values into nested records. The WriteJson overloads mirror that
 * nesting, each writing one object whose keys follow its calls, and the two outermost pass their
 * members on through ObjectField.
 */
#include "delivery/gnss/gnss_data_for_it.h"

#include "shared/datetimeutil/datetimeutil.h"

namespace position::gnss {

GnssDataForIt BuildGnssDataForIt(const Measurement& m) {
  GnssDataForIt msg;
  msg.tsbHeader.rollingStockNumber = m.rsu;
  // The generation time is the time of building; the measurement time below comes from the fix.
  msg.tsbHeader.timeOfGeneration = datetimeutil::CurrentTimeRfc3339();

  // One timestamp, taken from headingSpeed.dateTime, serves both the heading and the speed.
  const std::string measured = datetimeutil::ToRfc3339DateTime(m.headingSpeed.dateTime);
  GnssValues& v = msg.gnssValues;
  // Braces assign by position, so the order hdop, vdop, pdop must match the record's fields.
  v.dilutionOfPrecision = {m.dop.hdop, m.dop.vdop, m.dop.pdop};
  v.heading = {m.headingSpeed.heading, measured};
  v.speedOverGround = {m.headingSpeed.speed, measured};
  // The time of day is taken over as text, unlike the RFC 3339 times above.
  v.position.time = m.position.time;
  v.position.numberOfSatelliteFixes = m.position.satellites;
  v.position.gpsMode = m.gpsMode;
  v.position.latitude = m.position.latitude;
  v.position.longitude = m.position.longitude;
  v.position.elevation = m.position.elevation;
  v.measurementMetaData.source = m.antenna;
  return msg;
}

void WriteJson(jsonenc::Writer& w, const GnssDataDilutionOfPrecision& r) {
  w.BeginObject();
  // Only this record uses upper-case keys.
  w.FloatField("HDOP", r.hdop);
  w.FloatField("VDOP", r.vdop);
  w.FloatField("PDOP", r.pdop);
  w.EndObject();
}

void WriteJson(jsonenc::Writer& w, const GnssDataHeading& r) {
  w.BeginObject();
  w.FloatField("heading", r.heading);
  w.StringField("timeOfMeasurement", r.timeOfMeasurement);
  w.EndObject();
}

void WriteJson(jsonenc::Writer& w, const GnssDataSpeedOverGround& r) {
  w.BeginObject();
  w.FloatField("speedOverGround", r.speedOverGround);
  w.StringField("timeOfMeasurement", r.timeOfMeasurement);
  w.EndObject();
}

void WriteJson(jsonenc::Writer& w, const GnssDataPosition& r) {
  w.BeginObject();
  w.StringField("time", r.time);
  // The satellite count is written as an integer, unlike the other numbers.
  w.IntField("numberOfSatelliteFixes", r.numberOfSatelliteFixes);
  w.StringField("gpsMode", r.gpsMode);
  w.FloatField("latitude", r.latitude);
  w.FloatField("longitude", r.longitude);
  w.FloatField("elevation", r.elevation);
  w.EndObject();
}

void WriteJson(jsonenc::Writer& w, const GnssMeasurementMetaData& r) {
  w.BeginObject();
  w.StringField("source", r.source);
  w.EndObject();
}

void WriteJson(jsonenc::Writer& w, const GnssValues& r) {
  w.BeginObject();
  w.ObjectField("dilutionOfPrecision", r.dilutionOfPrecision);
  w.ObjectField("heading", r.heading);
  w.ObjectField("speedOverGround", r.speedOverGround);
  w.ObjectField("position", r.position);
  w.ObjectField("measurementMetaData", r.measurementMetaData);
  w.EndObject();
}

void WriteJson(jsonenc::Writer& w, const GnssDataForIt& r) {
  w.BeginObject();
  // The header's key carries a hyphen, unlike the other keys.
  w.ObjectField("TSB-Header", r.tsbHeader);
  w.ObjectField("gnssValues", r.gnssValues);
  w.EndObject();
}

}  // namespace position::gnss
