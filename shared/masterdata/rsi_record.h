// The records of the general rolling-stock item file of the masterdata: one RsiRecord per item
// fitted to a unit, gathered in RsiData.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace position::masterdata {

// An element's qualified XML name as decoding sets it: the namespace URI in force (for a prefix
// that no xmlns declares, the prefix itself) and the local name.
struct QualifiedName {
  std::string uri;
  std::string local;

  bool operator==(const QualifiedName&) const = default;
};

struct RsiRecord {
  QualifiedName xmlName;         // RollingStockTypeItem
  std::string rsu;               // <rollingstocknumber>
  std::string type;              // <itemtype>, "GPS" for GNSS antennas
  std::string antenna;           // <itemnumber>; "GNSS" + item number in returned records
  float accuracyMoving = 0;      // <accuracy_moving>; the lowest is the preferred antenna
  float accuracyStill = 0;       // <accuracy_standstill>
  std::int64_t coordinateX = 0;  // <coordinateX>
  std::int64_t coordinateY = 0;  // <coordinateY>

  bool operator==(const RsiRecord&) const = default;
};

struct RsiData {
  QualifiedName xmlName;  // RollingStockTypeItems
  std::vector<RsiRecord> rsiRecords;
};

}  // namespace position::masterdata
