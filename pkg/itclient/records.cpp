#include "pkg/itclient/records.h"

namespace itclient {

void WriteJSON(jsonenc::Writer& w, const TSBHeader& h) {
  w.BeginObject();
  w.StringField("rollingStockNumber", h.RollingStockNumber);
  w.StringField("timeOfGeneration", h.TimeOfGeneration);
  w.EndObject();
}

void WriteJSON(jsonenc::Writer& w, const MeasurementMetaData& m) {
  w.BeginObject();
  w.StringField("source", m.Source);
  w.StringField("timeOfMeasurement", m.TimeOfMeasurement);
  w.EndObject();
}

}  // namespace itclient
