// The checks of a commissioning run, one per peer or setting. Each returns its rows and never
// waits longer than its own deadline; the run's stop token ends any wait early.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "service/position-check/row.h"
#include "service/settings/environment.h"
#include "service/settings/settings.h"
#include "shared/easysnmp/snmp_client.h"
#include "shared/itclient/put_sender.h"
#include "shared/masterdata/rsi_record.h"
#include "shared/measurement/measurement.h"
#include "source/ccutcpclient/ccu_clients.h"

namespace position::poscheck {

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

// The environment file the settings were read with, for the settings row.
struct EnvFileRead {
  std::string path;                   // empty: none was read
  std::vector<std::string> warnings;  // lines ignored, a quote never closed
};

// The settings as the service reads them; `environment`, which they were read from, gives the
// text of a wrong value for the reason. The row names `file`, and its warnings make an otherwise
// good row a warning.
Row CheckSettings(const settings::Settings& settings, const settings::Environment& environment,
                  const EnvFileRead& file, Identity& identity);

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

// `ccuHost` is the control unit's host (CCU_HOST).
AntennaOutcome CheckAntenna(const std::string& ccuHost, const std::string& antenna,
                            std::uint16_t port, const std::string& rsu, std::stop_token stop);

// `destination` is where the service PUTs to for this endpoint, its URL set by `variable`, which
// the reasons name. With `body`, one PUT of it.
Row CheckIt(const std::string& name, const std::string& variable,
            const itclient::Destination& destination, const std::optional<std::string>& body);

// The broker and login of `settings`. With a measurement, it is published, flagged when it comes
// from the `preferred` antenna.
Row CheckAmqp(const settings::Settings& settings, const std::optional<gnss::Measurement>& publish,
              const std::string& preferred);

// The speed values read, for a PUT of the current speed.
struct TcmsOutcome {
  Row row;
  std::optional<double> speed;  // km/h, when the agent called it valid
};
// `client` names the TCMS agent the service would ask, and its community.
TcmsOutcome CheckTcms(const Identity& identity, const Places& places,
                      const easysnmp::SnmpClient& client, std::stop_token stop);

// `tempDirectory` is where the service writes its spool files first (TMPDIR).
Row CheckSpool(const Places& places, const std::string& tempDirectory);
Row CheckHealth(const Places& places);

// Decimal seconds for a reason text: "5 s", "0.25 s".
std::string Seconds(std::chrono::nanoseconds d);

}  // namespace position::poscheck
