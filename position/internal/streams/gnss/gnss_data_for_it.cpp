#include "position/internal/streams/gnss/gnss_data_for_it.h"

#include "pkg/datetimeutil/datetimeutil.h"

namespace gnss {

GNSSDataForIT buildGNSSDATAForIT(const Measurement& m) {
  GNSSDataForIT msg;
  msg.TSBHeader.RollingStockNumber = m.RSU;
  msg.TSBHeader.TimeOfGeneration = datetimeutil::ToCurrentTimeRFC339();

  const std::string measured = datetimeutil::ToRFC339DateTimeFromTime(m.HeadingSpeed.DateTime);
  GnssValues& v = msg.GnssValues;
  v.DilutionOfPrecision = {m.DOP.HDOP, m.DOP.VDOP, m.DOP.PDOP};
  v.Heading = {m.HeadingSpeed.Heading, measured};
  v.SpeedOverGround = {m.HeadingSpeed.Speed, measured};
  v.Position.Time = m.Position.Time;
  v.Position.NumberOfSatelliteFixes = m.Position.Satellites;
  v.Position.GpsMode = m.GpsMode;
  v.Position.Latitude = m.Position.Latitude;
  v.Position.Longitude = m.Position.Longitude;
  v.Position.Elevation = m.Position.Elevation;
  v.MeasurementMetaData.Source = m.Antenna;
  return msg;
}

void WriteJSON(jsonenc::Writer& w, const GnssDataDilutionOfPrecision& r) {
  w.BeginObject();
  w.FloatField("HDOP", r.Hdop);
  w.FloatField("VDOP", r.Vdop);
  w.FloatField("PDOP", r.Pdop);
  w.EndObject();
}

void WriteJSON(jsonenc::Writer& w, const GnssDataHeading& r) {
  w.BeginObject();
  w.FloatField("heading", r.Heading);
  w.StringField("timeOfMeasurement", r.TimeOfMeasurement);
  w.EndObject();
}

void WriteJSON(jsonenc::Writer& w, const GnssDataSpeedOverGround& r) {
  w.BeginObject();
  w.FloatField("speedOverGround", r.SpeedOverGround);
  w.StringField("timeOfMeasurement", r.TimeOfMeasurement);
  w.EndObject();
}

void WriteJSON(jsonenc::Writer& w, const GnssDataPosition& r) {
  w.BeginObject();
  w.StringField("time", r.Time);
  w.IntField("numberOfSatelliteFixes", r.NumberOfSatelliteFixes);
  w.StringField("gpsMode", r.GpsMode);
  w.FloatField("latitude", r.Latitude);
  w.FloatField("longitude", r.Longitude);
  w.FloatField("elevation", r.Elevation);
  w.EndObject();
}

void WriteJSON(jsonenc::Writer& w, const GNSSMeasurementMetaData& r) {
  w.BeginObject();
  w.StringField("source", r.Source);
  w.EndObject();
}

void WriteJSON(jsonenc::Writer& w, const GnssValues& r) {
  w.BeginObject();
  w.ObjectField("dilutionOfPrecision", r.DilutionOfPrecision);
  w.ObjectField("heading", r.Heading);
  w.ObjectField("speedOverGround", r.SpeedOverGround);
  w.ObjectField("position", r.Position);
  w.ObjectField("measurementMetaData", r.MeasurementMetaData);
  w.EndObject();
}

void WriteJSON(jsonenc::Writer& w, const GNSSDataForIT& r) {
  w.BeginObject();
  w.ObjectField("TSB-Header", r.TSBHeader);
  w.ObjectField("gnssValues", r.GnssValues);
  w.EndObject();
}

}  // namespace gnss
