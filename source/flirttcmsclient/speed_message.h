// The speed over ground message to the IT back end: the shared header, then the speed as text
// with one decimal and where and when it was measured.
#pragma once

#include <string>

#include "shared/itclient/records.h"
#include "shared/jsonenc/writer.h"

namespace position::flirttcmsclient {

struct SpeedOverGroundValues {
  std::string rollingStockSpeedOverGround;  // "%.1f" of the speed
  itclient::MeasurementMetaData measurementMetaData;
};

struct SpeedOverGroundForIt {
  itclient::TsbHeader tsbHeader;
  flirttcmsclient::SpeedOverGroundValues speedOverGroundValues;
};

void WriteJson(jsonenc::Writer& w, const SpeedOverGroundValues& v);
void WriteJson(jsonenc::Writer& w, const SpeedOverGroundForIt& m);

// The message for `speed` of unit `rsu`, stamped with the current time (generation first, then
// measurement).
SpeedOverGroundForIt BuildSpeedOverGroundForIt(const std::string& rsu, double speed);

}  // namespace position::flirttcmsclient
