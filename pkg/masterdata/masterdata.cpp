/*
 * Returns the GPS records of one unit: a true result from processDir gives an empty list;
 * otherwise the file chosen for filetype::Rsi is loaded and filtered by rsu.
 */
#include "pkg/masterdata/masterdata.h"

#include "pkg/masterdata/files.h"
#include "pkg/masterdata/load.h"

namespace masterdata {

std::vector<RSIRecord> LoadGPSforRSU(const std::string& baseDir, const std::string& rsu) {
  masterdata md;
  if (processDir(md, baseDir)) return {};
  loadData(md, filterFiles(md, filetype::Rsi));
  return getGPSData(md, rsu);
}

}  // namespace masterdata
