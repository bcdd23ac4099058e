// The state-determination message to the IT back end: the shared header and one near-stop state
// with the time of the speed it was derived from.
#pragma once

#include <string>
#include <vector>

#include "shared/itclient/records.h"
#include "shared/jsonenc/writer.h"
#include "shared/speed/speed.h"

namespace position::nearstop {

struct StateDeterminationValue {
  std::string source;     // "TCMS"
  std::string stateTime;  // the measurement's time
  std::string name;       // "NearStop"
  std::string value;      // "Stopped" or "Rolling"
  bool validity = true;
};

struct StateDeterminationMessage {
  itclient::TsbHeader tsbHeader;
  std::vector<StateDeterminationValue> stateDeterminationValues;  // always one
};

void WriteJson(jsonenc::Writer& w, const StateDeterminationValue& v);
void WriteJson(jsonenc::Writer& w, const StateDeterminationMessage& m);

// The message for `state`, derived from `measurement` of unit `rsu`, generated now.
StateDeterminationMessage BuildStateDeterminationMessage(
    const std::string& rsu, const speed::SpeedOverGroundMeasurement& measurement,
    const std::string& state);

}  // namespace position::nearstop
