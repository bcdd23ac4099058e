// Masterdata: the rolling-stock item file in force, the antennas it selects for the unit with the
// ports they are read on, and the preferred antenna.
#include "delivery/gnss/amqp_publisher.h"
#include "service/position-check/checks.h"
#include "shared/masterdata/files.h"
#include "shared/masterdata/load.h"

namespace position::poscheck {

// Fills plan for the antenna checks on every path. On each failure the plan gets the selection
// made from no records, which is the same input a unit with no GPS item gives, and the warning
// below reports that case as both antennas read.
Row CheckMasterdata(const Identity& identity, const Places& places, AntennaPlan& plan) {
  const std::string& dir = places.masterdataDir;
  masterdata::LoadedMasterdata md;
  if (auto loaded = masterdata::ProcessDir(md, dir); !loaded) {
    plan.selection = ccutcpclient::SelectAntennas({});
    return Failed("masterdata", "cannot read the masterdata folder " + dir + " (" +
                                    loaded.error().Text() + "): install the masterdata");
  }
  // An empty name means no rolling-stock item file is in force.
  const masterdata::MasterdataFile file = masterdata::FileInForce(md, masterdata::FileType::Rsi);
  if (file.name.empty()) {
    plan.selection = ccutcpclient::SelectAntennas({});
    return Failed("masterdata", "no rolling-stock item file in force in " + dir + " (" +
                                    std::to_string(md.files.size()) +
                                    " files there): install a current masterdata release; "
                                    "until then both antennas are read")
        .With("folder", dir);
  }
  masterdata::LoadData(md, file);
  // Keeps only the GPS records for this unit's rsu; both the antenna selection and the preferred
  // antenna are derived from them.
  plan.records = masterdata::GpsRecords(md, identity.rsu);
  plan.selection = ccutcpclient::SelectAntennas(plan.records);

  std::string antennas;
  // Builds text such as "GNSS1 on port 4001, GNSS2 on port 4002". The ports come from places, not
  // from the masterdata file.
  auto add = [&](const char* name, std::uint16_t port) {
    if (!antennas.empty()) antennas += ", ";
    antennas += std::string(name) + " on port " + std::to_string(port);
  };
  if (plan.selection.gnss1) add("GNSS1", places.gnss1Port);
  if (plan.selection.gnss2) add("GNSS2", places.gnss2Port);
  const std::string preferred = gnss::PreferredAntenna(plan.records);

  // Neither antenna is selected. The records' antenna names go into the reason, and the list is
  // empty if there are none.
  if (antennas.empty()) {
    std::string named;
    for (const auto& r : plan.records) named += (named.empty() ? "" : ", ") + r.antenna;
    return Failed("masterdata", file.name + " lists GPS items " + named + " for unit " +
                                    identity.rsu +
                                    " but neither GNSS1 nor GNSS2: no antenna is read; correct "
                                    "the masterdata")
        .With("file", file.name);
  }

  // With no GPS record for the unit the row is only a warning. With records the row is ok and
  // names the preferred antenna as well.
  Row row = plan.records.empty()
                ? Warning("masterdata", file.name + " lists no GPS item for unit " + identity.rsu +
                                            ": both antennas are read (" + antennas + ")")
                : Ok("masterdata", file.name + ": " + antennas + ", preferred " + preferred);
  row.With("file", file.name).With("antennas", antennas).With("preferred", preferred);
  return row;
}

}  // namespace position::poscheck
