// The TCMS speed client of a Stadler FLIRT unit: polls STADLER-IM-MIB::im0vstValid and
// ::im0vstSpeed once a second and, for every valid speed, queues it for the near-stop task, sets
// the SpeedOverGround/Total gauge and sends it to the IT back end. Invalid or unreadable speeds are
// logged once per outage and dropped.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>

#include "shared/chainmonitoring/chainmonitoring.h"
#include "shared/easysnmp/easysnmp.h"
#include "shared/easysnmp/snmp_client.h"
#include "shared/errors/result.h"
#include "shared/itclient/put_sender.h"
#include "shared/logging/deduplicator.h"
#include "shared/speed/speed.h"
#include "shared/streamstatus/status.h"

namespace position::flirttcmsclient {

// The TCMS is asked for the speed this often.
inline constexpr std::chrono::milliseconds kPollInterval = std::chrono::seconds(1);

// Where the client polls and delivers, and how often. Tests point it at their own agent, back end
// and MIB files and make it faster.
struct Options {
  easysnmp::SnmpClient agent;              // the TCMS agent and its read community
  itclient::Destination speedDestination;  // where speeds go
  itclient::Destination stateDestination;  // where the near-stop states go
  std::string mibDirectory = easysnmp::kMibDirectory;
  std::chrono::milliseconds interval = kPollInterval;
  std::chrono::milliseconds pauseAfterFailure = easysnmp::kPauseAfterFailure;
  // Where each valid speed is reported (none: nowhere); must outlive the tasks.
  streamstatus::TcmsRecord* status = nullptr;
};

// The client's two tasks. They run until this goes: it stops the polling task, then the near-stop
// task, and waits for both (at most the SNMP request or IT delivery in progress).
struct Tasks {
  std::jthread nearStop;
  std::jthread polling;  // declared last: stopped first
};

// Starts the near-stop task and the polling task for unit `rsu` and returns at once. The speeds
// set the SpeedOverGround gauge of `monitoring`, which must outlive the tasks.
[[nodiscard]] Tasks Start(const std::string& rsu, const Options& options,
                          chainmonitoring::ChainMonitoring& monitoring);

// Registers the speed action on `easySnmp`: validity first, then the speed. Valid speeds go on
// `speedOut`, waiting while it is full (`stop` ends the wait and drops the speed), set the gauge
// of `monitoring`, are reported to `status` (if any) and go to `speedDestination`.
void SubscribeToSpeedValues(easysnmp::EasySnmp& easySnmp, const std::string& rsu,
                            const itclient::Destination& speedDestination,
                            chainmonitoring::ChainMonitoring& monitoring,
                            speed::SpeedQueue& speedOut, std::stop_token stop = {},
                            streamstatus::TcmsRecord* status = nullptr);

// The speed delivery to IT: builds the speed message and PUTs it as "SpeedOverGround".
using SpeedDelivery = std::function<errors::Result<void>(const std::string& rsu, double speed)>;
SpeedDelivery PostSpeedToIt(const itclient::Destination& destination,
                            std::shared_ptr<logging::LogDeduplicator> dedup);

// The loggers of this client: device "tcms", and for the speed also sensor "speedoverground".
logging::Entry ContextLogger();
logging::Entry SpeedLogger();

}  // namespace position::flirttcmsclient
