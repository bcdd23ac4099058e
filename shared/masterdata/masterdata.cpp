/*
 * Runs one load on fresh state: it lists and identifies the directory, reads the file in force,
 * then selects the unit's GPS records.
 */
#include "shared/masterdata/masterdata.h"

#include "shared/masterdata/files.h"
#include "shared/masterdata/load.h"

namespace position::masterdata {

std::vector<RsiRecord> LoadGpsForRsu(const std::string& baseDir, const std::string& rsu) {
  LoadedMasterdata md;
  if (!ProcessDir(md, baseDir)) return {};
  LoadData(md, FileInForce(md, FileType::Rsi));
  return GpsRecords(md, rsu);
}

}  // namespace position::masterdata
