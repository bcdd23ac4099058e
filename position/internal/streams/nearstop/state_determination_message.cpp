#include "position/internal/streams/nearstop/state_determination_message.h"

#include "pkg/datetimeutil/datetimeutil.h"

namespace nearstop {

void WriteJSON(jsonenc::Writer& w, const StateDeterminationValue& v) {
  w.BeginObject();
  w.StringField("source", v.Source);
  w.StringField("stateTime", v.StateTime);
  w.StringField("name", v.Name);
  w.StringField("value", v.Value);
  w.BoolField("validity", v.Validity);
  w.EndObject();
}

void WriteJSON(jsonenc::Writer& w, const StateDeterminationMessage& m) {
  w.BeginObject();
  w.ObjectField("TSB-Header", m.TSBHeader);
  w.Key("StateDeterminationValues");
  w.BeginArray();
  for (const StateDeterminationValue& v : m.StateDeterminationValues) WriteJSON(w, v);
  w.EndArray();
  w.EndObject();
}

StateDeterminationMessage buildStateDeterminationMessage(
    const std::string& rsu, const speed::SpeedOverGroundMeasurement& measurement,
    const std::string& state) {
  StateDeterminationMessage m;
  m.TSBHeader.TimeOfGeneration = datetimeutil::ToCurrentTimeRFC339();
  m.StateDeterminationValues.push_back(StateDeterminationValue{
      "TCMS", datetimeutil::ToRFC339DateTimeFromTime(measurement.TimeOfMeasurement), "NearStop",
      state, true});
  m.TSBHeader.RollingStockNumber = rsu;
  return m;
}

}  // namespace nearstop
