#include "shared/itclient/records.h"

namespace position::itclient {

void WriteJson(jsonenc::Writer& w, const TsbHeader& h) {
  w.BeginObject();
  w.StringField("rollingStockNumber", h.rollingStockNumber);
  w.StringField("timeOfGeneration", h.timeOfGeneration);
  w.EndObject();
}

void WriteJson(jsonenc::Writer& w, const MeasurementMetaData& m) {
  w.BeginObject();
  w.StringField("source", m.source);
  w.StringField("timeOfMeasurement", m.timeOfMeasurement);
  w.EndObject();
}

}  // namespace position::itclient
