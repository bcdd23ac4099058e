// Loading the chosen rolling-stock item file into the state of one load, and selecting the GPS
// items of a unit from it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "shared/errors/result.h"
#include "shared/masterdata/files.h"

namespace position::masterdata {

// Reads `file` (its directory and name joined with "/"; "/" when no file was chosen) into
// md.rsidata.
void LoadData(LoadedMasterdata& md, const MasterdataFile& file);

// The largest masterdata file read: room for some 150,000 items of a few hundred bytes each, far
// more than a fleet has, while a runaway file cannot take the unit's memory (its text and the
// parsed tree are held at once while it is decoded).
inline constexpr std::size_t kMaxFileBytes = 64 * 1024 * 1024;

// Reads and decodes the file at `path` into md.rsidata; a file that cannot be read (not a regular
// file, or larger than kMaxFileBytes) is logged and decoded as empty content.
void ReadXml(LoadedMasterdata& md, const std::string& path);

// The records of md.rsidata for unit `rsu` whose type is exactly "GPS", in file order, with Antenna
// set to "GNSS" followed by the item number.
std::vector<RsiRecord> GpsRecords(const LoadedMasterdata& md, const std::string& rsu);

}  // namespace position::masterdata
