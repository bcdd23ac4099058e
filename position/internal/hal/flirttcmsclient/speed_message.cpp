/*
 * Builds the speed-over-ground message from a TCMS speed and writes it as JSON:
 * BuildSpeedOverGroundForIt fills the header and values, and each WriteJson overload writes one
 * object, leaving nested members to ObjectField.
 */
#include "position/internal/hal/flirttcmsclient/speed_message.h"

#include "pkg/datetimeutil/datetimeutil.h"
#include "position/internal/hal/flirttcmsclient/speed_text.h"

namespace flirttcmsclient {

void WriteJson(jsonenc::Writer& w, const SpeedOverGroundValues& v) {
  w.BeginObject();
  w.StringField("rollingStockSpeedOverGround", v.RollingStockSpeedOverGround);
  w.ObjectField("MeasurementMetaData", v.MeasurementMetaData);
  w.EndObject();
}

void WriteJson(jsonenc::Writer& w, const SpeedOverGroundForIt& m) {
  w.BeginObject();
  w.ObjectField("TSB-Header", m.TsbHeader);
  w.ObjectField("SpeedOverGroundValues", m.SpeedOverGroundValues);
  w.EndObject();
}

SpeedOverGroundForIt BuildSpeedOverGroundForIt(const std::string& rsu, double speed) {
  SpeedOverGroundForIt m;
  m.TsbHeader.TimeOfGeneration = datetimeutil::CurrentTimeRfc3339();
  m.SpeedOverGroundValues.RollingStockSpeedOverGround = FormatSpeed(speed);
  m.TsbHeader.RollingStockNumber = rsu;
  m.SpeedOverGroundValues.MeasurementMetaData.Source = "TCMS";
  // A second clock read, so the measurement time can differ slightly from TimeOfGeneration.
  m.SpeedOverGroundValues.MeasurementMetaData.TimeOfMeasurement =
      datetimeutil::CurrentTimeRfc3339();
  return m;
}

}  // namespace flirttcmsclient
