#include "pkg/itclient/records.h"

namespace itclient {

void WriteJson(jsonenc::Writer& w, const TsbHeader& h) {
  w.BeginObject();
  w.StringField("rollingStockNumber", h.RollingStockNumber);
  w.StringField("timeOfGeneration", h.TimeOfGeneration);
  w.EndObject();
}

void WriteJson(jsonenc::Writer& w, const MeasurementMetaData& m) {
  w.BeginObject();
  w.StringField("source", m.Source);
  w.StringField("timeOfMeasurement", m.TimeOfMeasurement);
  w.EndObject();
}

}  // namespace itclient
