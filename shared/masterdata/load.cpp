/*
 * Reads the chosen file into md.rsidata and filters it. LoadData joins directory and name and
 * hands off to ReadXml, which reads the file with a size cap and decodes it; GpsRecords then
 * copies out the matching records.
 */
#include "shared/masterdata/load.h"

#include "shared/fdio/read_file.h"
#include "shared/logging/logger.h"
#include "shared/masterdata/rsi_decode.h"

namespace position::masterdata {

void LoadData(LoadedMasterdata& md, const MasterdataFile& file) {
  std::string_view name = file.name;
  // Only one leading slash is dropped, so a name with a single leading slash does not double the
  // separator.
  if (!name.empty() && name.front() == '/') name.remove_prefix(1);
  ReadXml(md, file.dir + "/" + std::string(name));
}

void ReadXml(LoadedMasterdata& md, const std::string& path) {
  std::string content;
  if (errors::Result<std::string> read = fdio::ReadRegularFile(path, kMaxFileBytes); !read) {
    logging::Root().Errorf("could not load the masterdata file %s %s", path.c_str(),
                           read.error().Text().c_str());
  } else {
    logging::Root().Infof("Reading masterdata data %s", path.c_str());
    content = std::move(*read);
  }
  // This runs even after a failed read, so rsidata is replaced by empty decoded data rather than
  // kept from before.
  md.rsidata = DecodeRsi(content);
}

std::vector<RsiRecord> GpsRecords(const LoadedMasterdata& md, const std::string& rsu) {
  std::vector<RsiRecord> out;
  for (const RsiRecord& r : md.rsidata.rsiRecords) {
    if (r.rsu != rsu || r.type != "GPS") continue;
    RsiRecord gps = r;
    gps.antenna = "GNSS" + r.antenna;
    out.push_back(std::move(gps));
  }
  return out;
}

}  // namespace position::masterdata
