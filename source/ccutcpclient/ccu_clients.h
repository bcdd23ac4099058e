// Antenna selection: which of the unit's GNSS antennas get a reader, decided from the masterdata,
// and the start of one reader task per chosen antenna.
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "shared/masterdata/rsi_record.h"
#include "shared/streamstatus/status.h"
#include "source/ccutcpclient/tcp_client.h"

namespace position::ccutcpclient {

struct CcuClientOptions {
  std::string host;  // the CCU's name or address
  std::string masterdataDir = "/opt/share/masterdata/";
  // The CCU's ports of the two antennas' streams.
  std::uint16_t gnss1Port = 8006;
  std::uint16_t gnss2Port = 8007;
  ReaderOptions reader = {};
  // The records of the antennas (none: no reports): each antenna started is marked in use there
  // and reports its connection and fixes; must outlive the readers.
  streamstatus::Status* status = nullptr;
};

// The antennas that get a reader: those the unit's GPS records name, or both when there are none.
struct AntennaSelection {
  bool gnss1 = false;
  bool gnss2 = false;
};
AntennaSelection SelectAntennas(const std::vector<masterdata::RsiRecord>& rsiRecords);

// Starts the readers of the antennas that the masterdata lists for unit `rsu` (both when it lists
// none) against the CCU. Returns the reader tasks, GNSS1's first;
// they run until stopped (destroying them stops and joins them). `gnssStream` must outlive them.
std::vector<std::jthread> StartCcuClients(const std::string& rsu, GnssStream& gnssStream,
                                          const CcuClientOptions& options);

}  // namespace position::ccutcpclient
