/*
 * Builds the single-value NearStop message and writes it as JSON, with the keys in the order these
 * calls emit them.
 */
#include "delivery/nearstop/state_determination_message.h"

#include "shared/datetimeutil/datetimeutil.h"

namespace position::nearstop {

void WriteJson(jsonenc::Writer& w, const StateDeterminationValue& v) {
  w.BeginObject();
  w.StringField("source", v.source);
  w.StringField("stateTime", v.stateTime);
  w.StringField("name", v.name);
  w.StringField("value", v.value);
  w.BoolField("validity", v.validity);
  w.EndObject();
}

void WriteJson(jsonenc::Writer& w, const StateDeterminationMessage& m) {
  w.BeginObject();
  w.ObjectField("TSB-Header", m.tsbHeader);
  w.Key("StateDeterminationValues");
  w.BeginArray();
  for (const StateDeterminationValue& v : m.stateDeterminationValues) WriteJson(w, v);
  w.EndArray();
  w.EndObject();
}

StateDeterminationMessage BuildStateDeterminationMessage(
    const std::string& rsu, const speed::SpeedOverGroundMeasurement& measurement,
    const std::string& state) {
  StateDeterminationMessage m;
  // Generation time is taken when the message is built, so it differs from stateTime. stateTime is
  // the measurement's time cut to milliseconds, so 14:16:57.123456 becomes "14:16:57.123Z".
  m.tsbHeader.timeOfGeneration = datetimeutil::CurrentTimeRfc3339();
  // Source is always "TCMS", name "NearStop" and validity true; only the state and time vary.
  m.stateDeterminationValues.push_back(StateDeterminationValue{
      "TCMS", datetimeutil::ToRfc3339DateTime(measurement.timeOfMeasurement), "NearStop", state,
      true});
  m.tsbHeader.rollingStockNumber = rsu;
  return m;
}

}  // namespace position::nearstop
