/*
 * Loads the unit's GPS masterdata records, logs them or warns that none were found, then starts
 * one reader task per chosen antenna. SelectAntennas makes the choice from the records.
 * StartCcuClients builds each task's address and reader options and runs RunAntennaReader on a new
 * jthread, GNSS1 before GNSS2.
 */
#include "source/ccutcpclient/ccu_clients.h"

#include "shared/logging/logger.h"
#include "shared/masterdata/masterdata.h"
#include "shared/stringutil/sprintf.h"
#include "shared/stringutil/text_case.h"

namespace position::ccutcpclient {

namespace {

// The records as the debug line lists them: each record's fields with their names, in braces.
std::string FormatRecords(const std::vector<masterdata::RsiRecord>& records) {
  logging::List list;
  for (const masterdata::RsiRecord& r : records) {
    list.items.push_back(logging::Record{{
        {"XMLName", logging::Record{{{"Space", r.xmlName.uri}, {"Local", r.xmlName.local}}}},
        {"RSU", r.rsu},
        {"Type", r.type},
        {"Antenna", r.antenna},
        {"AccuracyMoving", r.accuracyMoving},
        {"AccuracyStill", r.accuracyStill},
        {"CoordinateX", r.coordinateX},
        {"CoordinateY", r.coordinateY},
    }});
  }
  return logging::Value(std::move(list)).TextWithNames();
}

}  // namespace

AntennaSelection SelectAntennas(const std::vector<masterdata::RsiRecord>& rsiRecords) {
  // With no records at all, both antennas are enabled. Records that exist but name no GPS antenna
  // enable neither, because the loop only ever sets a flag to true.
  if (rsiRecords.empty()) return {true, true};
  AntennaSelection selection;
  for (const masterdata::RsiRecord& record : rsiRecords) {
    // The type is compared after upper-casing, so "gps" counts too. The antenna name must match
    // exactly, and a record naming any other antenna is skipped.
    if (stringutil::ToUpper(record.type) != "GPS") continue;
    if (record.antenna == "GNSS1") selection.gnss1 = true;
    if (record.antenna == "GNSS2") selection.gnss2 = true;
  }
  return selection;
}

std::vector<std::jthread> StartCcuClients(const std::string& rsu, GnssStream& gnssStream,
                                          const CcuClientOptions& options) {
  const std::string& ccuHost = options.host;
  const std::vector<masterdata::RsiRecord> rsiRecords =
      masterdata::LoadGpsForRsu(options.masterdataDir, rsu);

  if (!rsiRecords.empty()) {
    // The check keeps FormatRecords, which builds text for every record, from running when debug
    // output is off.
    if (logging::Enabled(logging::Level::Debug)) {
      logging::Root().Debugf("Found GPS masterdata records for RSU %s: %s", rsu.c_str(),
                             FormatRecords(rsiRecords).c_str());
    }
  } else {
    logging::Root().Warnf(
        "No GPS masterdata records found for RSU %s. Enabling GNSS1 and GNSS2 antenna clients.",
        rsu.c_str());
  }
  const AntennaSelection selection = SelectAntennas(rsiRecords);

  std::vector<std::jthread> clients;
  auto start = [&](const char* antenna, int number, std::uint16_t port) {
    const std::string ccuAddress = stringutil::Sprintf("%s:%u", ccuHost.c_str(), port);
    logging::Root().Infof("Starting %s antenna CCU client for host [%s].", antenna,
                          ccuAddress.c_str());
    ReaderOptions reader = options.reader;
    if (options.status) {
      // Each task gets its own copy of the reader options, pointing at its own antenna's record.
      // Use marks that antenna in use before its task is started.
      reader.status = &options.status->Antenna(number);
      reader.status->Use();
    }
    clients.emplace_back(
        [ccuAddress, name = std::string(antenna), rsu, &gnssStream, reader](std::stop_token stop) {
          RunAntennaReader(stop, ccuAddress, name, rsu, gnssStream, reader);
        });
  };
  if (selection.gnss1) start("GNSS1", 1, options.gnss1Port);
  if (selection.gnss2) start("GNSS2", 2, options.gnss2Port);
  return clients;
}

}  // namespace position::ccutcpclient
