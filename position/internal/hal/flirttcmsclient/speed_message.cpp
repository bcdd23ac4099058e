#include "position/internal/hal/flirttcmsclient/speed_message.h"

#include "pkg/datetimeutil/datetimeutil.h"
#include "position/internal/hal/flirttcmsclient/speed_text.h"

namespace flirttcmsclient {

void WriteJSON(jsonenc::Writer& w, const SpeedOverGroundValues& v) {
  w.BeginObject();
  w.StringField("rollingStockSpeedOverGround", v.RollingStockSpeedOverGround);
  w.ObjectField("MeasurementMetaData", v.MeasurementMetaData);
  w.EndObject();
}

void WriteJSON(jsonenc::Writer& w, const SpeedOverGroundForIT& m) {
  w.BeginObject();
  w.ObjectField("TSB-Header", m.TSBHeader);
  w.ObjectField("SpeedOverGroundValues", m.SpeedOverGroundValues);
  w.EndObject();
}

SpeedOverGroundForIT buildSpeedOverGroundForIT(const std::string& rsu, double speed) {
  SpeedOverGroundForIT m;
  m.TSBHeader.TimeOfGeneration = datetimeutil::ToCurrentTimeRFC339();
  m.SpeedOverGroundValues.RollingStockSpeedOverGround = formatSpeed(speed);
  m.TSBHeader.RollingStockNumber = rsu;
  m.SpeedOverGroundValues.MeasurementMetaData.Source = "TCMS";
  m.SpeedOverGroundValues.MeasurementMetaData.TimeOfMeasurement =
      datetimeutil::ToCurrentTimeRFC339();
  return m;
}

}  // namespace flirttcmsclient
