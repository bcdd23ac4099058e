// The records every IT message shares: the header placed first in each message, and the metadata
// of a measured value.
#pragma once

#include <string>

#include "shared/jsonenc/writer.h"

namespace position::itclient {

struct TsbHeader {
  std::string rollingStockNumber;  // the unit's number
  std::string timeOfGeneration;    // when the message was built, UTC with milliseconds and Z
};

struct MeasurementMetaData {
  std::string source;
  std::string timeOfMeasurement;  // the same time form as timeOfGeneration
};

void WriteJson(jsonenc::Writer& w, const TsbHeader& h);
void WriteJson(jsonenc::Writer& w, const MeasurementMetaData& m);

}  // namespace position::itclient
