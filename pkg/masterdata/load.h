// Loading the chosen rolling-stock item file into the state of one load, and selecting the GPS
// items of a unit from it.
#pragma once

#include <string>
#include <vector>

#include "pkg/errors/result.h"
#include "pkg/masterdata/files.h"

namespace masterdata {

// Reads `file` (its directory and name joined with "/"; "/" when no file was chosen) into
// md.rsidata.
void LoadData(LoadedMasterdata& md, const MasterdataFile& file);

// Reads and decodes the file at `path` into md.rsidata; a file that cannot be read is logged and
// decoded as empty content.
void ReadXml(LoadedMasterdata& md, const std::string& path);

// The records of md.rsidata for unit `rsu` whose type is exactly "GPS", in file order, with Antenna
// set to "GNSS" followed by the item number.
std::vector<RsiRecord> GpsRecords(const LoadedMasterdata& md, const std::string& rsu);

// The whole content of a regular file. Opening never waits (a FIFO does not block the reader), and
// anything but a regular file is refused.
errors::Result<std::string> ReadWholeFile(const std::string& path);

}  // namespace masterdata
