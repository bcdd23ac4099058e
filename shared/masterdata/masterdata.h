// Reading the masterdata directory: the GPS items of one rolling-stock unit, taken from the general
// rolling-stock item file in force today.
#pragma once

#include <string>
#include <vector>

#include "shared/masterdata/rsi_record.h"

namespace position::masterdata {

// The GPS items of unit `rsu` in the rolling-stock item file in force, in file order, with antenna
// set to "GNSS" followed by the item number. Reads the directory afresh on every call. Every
// failure is logged and ends in an empty (or, for a file that decodes only in part, partial) list.
std::vector<RsiRecord> LoadGpsForRsu(const std::string& baseDir, const std::string& rsu);

}  // namespace position::masterdata
