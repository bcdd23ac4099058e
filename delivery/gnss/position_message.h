// PositionMessage: the small JSON message the position publisher puts on "pubsub.position".
#pragma once

#include <chrono>
#include <string>

#include "shared/jsonenc/writer.h"

namespace position::gnss {

// Fields in the order of the JSON keys.
struct PositionMessage {
  bool preferred = false;  // "preferred": the measurement comes from the preferred antenna
  double latitude = 0;     // "latitude"
  double longitude = 0;    // "longitude"
  double heading = 0;      // "heading"
  double speed = 0;        // "speed"
  std::chrono::system_clock::time_point timestamp;  // "timestamp"
};

// Its JSON text (jsonenc::Encode): the fields in order under their keys.
void WriteJson(jsonenc::Writer& w, const PositionMessage& m);

// RFC 3339 in UTC with a literal Z and as many fraction digits as needed, up to nine:
// 2023-06-27T14:16:16.25Z, 2023-06-27T14:16:16Z.
std::string FormatPositionTime(std::chrono::system_clock::time_point t);

}  // namespace position::gnss
