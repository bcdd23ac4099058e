// The checks of a commissioning run, one per peer or setting. Each returns its rows and never
// waits longer than its own deadline; the run's stop token ends any wait early.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "pkg/masterdata/rsi_record.h"
#include "position/cmd/position-check/row.h"
#include "position/internal/hal/ccutcpclient/ccu_clients.h"
#include "position/internal/streams/measurement/measurement.h"

namespace poscheck {

// Where the service finds its fixed peers and folders. The defaults are the service's own; tests
// of single checks point them elsewhere.
struct Places {
  std::string masterdataDir = "/opt/share/masterdata";
  std::string spoolDir = "/var/lib/check_mk_agent/spool";
  std::string mibDir = "/usr/share/snmp/mibs";
  std::uint16_t gnss1Port = 8006;
  std::uint16_t gnss2Port = 8007;
  std::uint16_t healthPort = 80;
};

// What the settings check found, for the checks that depend on it.
struct Identity {
  std::string rsu;   // empty when missing or blank
  std::string type;  // upper case; empty when missing or blank
  bool ccuDisabled = false;
  bool tcmsDisabled = false;
};

Row CheckSettings(Identity& identity);

// What the masterdata check found: the antennas the service would read.
struct AntennaPlan {
  std::vector<masterdata::RsiRecord> records;
  ccutcpclient::AntennaSelection selection;
};

Row CheckMasterdata(const Identity& identity, const Places& places, AntennaPlan& plan);

// The latest measurement an antenna check bundled (absent when none).
struct AntennaOutcome {
  Row row;
  std::optional<gnss::Measurement> measurement;
};

AntennaOutcome CheckAntenna(const std::string& antenna, std::uint16_t port, const std::string& rsu,
                            std::stop_token stop);

// `url` is the value of `variable` as the service reads it. With `body`, one PUT of it.
Row CheckIt(const std::string& name, const std::string& variable, const std::string& endpoint,
            const std::optional<std::string>& body);
// The URL the service uses for one IT endpoint ("/v1/gnssdata" and the like).
std::string ItUrl(const std::string& variable, const std::string& endpoint);

// With a measurement, it is published, flagged when it comes from the `preferred` antenna.
Row CheckAmqp(const std::optional<gnss::Measurement>& publish, const std::string& preferred);

// The speed values read, for a PUT of the current speed.
struct TcmsOutcome {
  Row row;
  std::optional<double> speed;  // km/h, when the agent called it valid
};
TcmsOutcome CheckTcms(const Identity& identity, const Places& places, std::stop_token stop);

Row CheckSpool(const Places& places);
Row CheckHealth(const Places& places);

// Decimal seconds for a reason text: "5 s", "0.25 s".
std::string Seconds(std::chrono::nanoseconds d);

}  // namespace poscheck
