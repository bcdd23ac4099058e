/*
 * Builds the speed-over-ground message for IT and writes it as JSON. The two WriteJson overloads
 * fix the key order: header first, then the values with their metadata. BuildSpeedOverGroundForIt
 * fills every field and stamps both times from the clock.
 */
#include "source/flirttcmsclient/speed_message.h"

#include "shared/datetimeutil/datetimeutil.h"
#include "source/flirttcmsclient/speed_text.h"

namespace position::flirttcmsclient {

void WriteJson(jsonenc::Writer& w, const SpeedOverGroundValues& v) {
  w.BeginObject();
  w.StringField("rollingStockSpeedOverGround", v.rollingStockSpeedOverGround);
  w.ObjectField("MeasurementMetaData", v.measurementMetaData);
  w.EndObject();
}

void WriteJson(jsonenc::Writer& w, const SpeedOverGroundForIt& m) {
  w.BeginObject();
  w.ObjectField("TSB-Header", m.tsbHeader);
  w.ObjectField("SpeedOverGroundValues", m.speedOverGroundValues);
  w.EndObject();
}

SpeedOverGroundForIt BuildSpeedOverGroundForIt(const std::string& rsu, double speed) {
  SpeedOverGroundForIt m;
  // The generation stamp is taken before the measurement stamp, so the measurement time is never
  // earlier; the message test checks this.
  m.tsbHeader.timeOfGeneration = datetimeutil::CurrentTimeRfc3339();
  // FormatSpeed gives one decimal, so a widened 87.26f becomes "87.3"; NaN and the infinities
  // become "NaN", "+Inf" and "-Inf".
  m.speedOverGroundValues.rollingStockSpeedOverGround = FormatSpeed(speed);
  m.tsbHeader.rollingStockNumber = rsu;
  m.speedOverGroundValues.measurementMetaData.source = "TCMS";
  m.speedOverGroundValues.measurementMetaData.timeOfMeasurement =
      datetimeutil::CurrentTimeRfc3339();
  return m;
}

}  // namespace position::flirttcmsclient
