/*
 * Builds the near-stop state-determination message for one speed measurement and writes it as
 * JSON: a TSB header stamped with the current time, followed by one value that carries the state.
 */
#include "position/internal/streams/nearstop/state_determination_message.h"

#include "pkg/datetimeutil/datetimeutil.h"

namespace nearstop {

void WriteJson(jsonenc::Writer& w, const StateDeterminationValue& v) {
  w.BeginObject();
  w.StringField("source", v.Source);
  w.StringField("stateTime", v.StateTime);
  w.StringField("name", v.Name);
  w.StringField("value", v.Value);
  w.BoolField("validity", v.Validity);
  w.EndObject();
}

void WriteJson(jsonenc::Writer& w, const StateDeterminationMessage& m) {
  w.BeginObject();
  w.ObjectField("TSB-Header", m.TsbHeader);
  // The values go out as a JSON array, each one written by the value overload above, in vector
  // order.
  w.Key("StateDeterminationValues");
  w.BeginArray();
  for (const StateDeterminationValue& v : m.StateDeterminationValues) WriteJson(w, v);
  w.EndArray();
  w.EndObject();
}

StateDeterminationMessage BuildStateDeterminationMessage(
    const std::string& rsu, const speed::SpeedOverGroundMeasurement& measurement,
    const std::string& state) {
  StateDeterminationMessage m;
  // The header is stamped with when the message was made, while stateTime below is the
  // measurement's own time.
  m.TsbHeader.TimeOfGeneration = datetimeutil::CurrentTimeRfc3339();
  // Aggregate order: source "TCMS", stateTime, name "NearStop", the given state, and validity
  // always true.
  m.StateDeterminationValues.push_back(StateDeterminationValue{
      "TCMS", datetimeutil::ToRfc3339DateTime(measurement.TimeOfMeasurement), "NearStop", state,
      true});
  m.TsbHeader.RollingStockNumber = rsu;
  return m;
}

}  // namespace nearstop
