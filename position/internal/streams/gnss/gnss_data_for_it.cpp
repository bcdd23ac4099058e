/*
 * Turns a Measurement into the GnssDataForIt message and writes it as JSON. BuildGnssDataForIt
 * copies the unit number, dilution of precision, heading, speed, position and antenna into nested
 * structs, stamping the generation time from the clock. The WriteJson overloads then write each
 * struct as one object, the outer ones calling ObjectField on the inner ones, so the top level
 * holds TSB-Header and gnssValues.
 */
#include "position/internal/streams/gnss/gnss_data_for_it.h"

#include "pkg/datetimeutil/datetimeutil.h"

namespace gnss {

GnssDataForIt BuildGnssDataForIt(const Measurement& m) {
  GnssDataForIt msg;
  msg.TsbHeader.RollingStockNumber = m.RSU;
  msg.TsbHeader.TimeOfGeneration = datetimeutil::CurrentTimeRfc3339();

  // Heading and speed share one measurement time, formatted once from the heading-speed DateTime,
  // while the position keeps its own Time as given.
  const std::string measured = datetimeutil::ToRfc3339DateTime(m.HeadingSpeed.DateTime);
  GnssValues& v = msg.GnssValues;
  // Brace initialization assigns in the struct's declaration order, so HDOP, VDOP and PDOP must
  // match that order.
  v.DilutionOfPrecision = {m.DOP.HDOP, m.DOP.VDOP, m.DOP.PDOP};
  v.Heading = {m.HeadingSpeed.Heading, measured};
  v.SpeedOverGround = {m.HeadingSpeed.Speed, measured};
  v.Position.Time = m.Position.Time;
  v.Position.NumberOfSatelliteFixes = m.Position.Satellites;
  v.Position.GpsMode = m.GpsMode;
  v.Position.Latitude = m.Position.Latitude;
  v.Position.Longitude = m.Position.Longitude;
  v.Position.Elevation = m.Position.Elevation;
  // The antenna name is written as the measurement source.
  v.MeasurementMetaData.Source = m.Antenna;
  return msg;
}

void WriteJson(jsonenc::Writer& w, const GnssDataDilutionOfPrecision& r) {
  w.BeginObject();
  w.FloatField("HDOP", r.Hdop);
  w.FloatField("VDOP", r.Vdop);
  w.FloatField("PDOP", r.Pdop);
  w.EndObject();
}

void WriteJson(jsonenc::Writer& w, const GnssDataHeading& r) {
  w.BeginObject();
  w.FloatField("heading", r.Heading);
  w.StringField("timeOfMeasurement", r.TimeOfMeasurement);
  w.EndObject();
}

void WriteJson(jsonenc::Writer& w, const GnssDataSpeedOverGround& r) {
  w.BeginObject();
  w.FloatField("speedOverGround", r.SpeedOverGround);
  w.StringField("timeOfMeasurement", r.TimeOfMeasurement);
  w.EndObject();
}

void WriteJson(jsonenc::Writer& w, const GnssDataPosition& r) {
  w.BeginObject();
  w.StringField("time", r.Time);
  // The satellite count is written as an integer; every other number in this object is written as
  // a float.
  w.IntField("numberOfSatelliteFixes", r.NumberOfSatelliteFixes);
  w.StringField("gpsMode", r.GpsMode);
  w.FloatField("latitude", r.Latitude);
  w.FloatField("longitude", r.Longitude);
  w.FloatField("elevation", r.Elevation);
  w.EndObject();
}

void WriteJson(jsonenc::Writer& w, const GnssMeasurementMetaData& r) {
  w.BeginObject();
  w.StringField("source", r.Source);
  w.EndObject();
}

void WriteJson(jsonenc::Writer& w, const GnssValues& r) {
  w.BeginObject();
  w.ObjectField("dilutionOfPrecision", r.DilutionOfPrecision);
  w.ObjectField("heading", r.Heading);
  w.ObjectField("speedOverGround", r.SpeedOverGround);
  w.ObjectField("position", r.Position);
  w.ObjectField("measurementMetaData", r.MeasurementMetaData);
  w.EndObject();
}

void WriteJson(jsonenc::Writer& w, const GnssDataForIt& r) {
  w.BeginObject();
  w.ObjectField("TSB-Header", r.TsbHeader);
  w.ObjectField("gnssValues", r.GnssValues);
  w.EndObject();
}

}  // namespace gnss
