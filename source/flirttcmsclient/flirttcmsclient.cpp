/*
 * Turns TCMS speed readings from SNMP into queued, gauged and delivered speed measurements. Start
 * makes one bounded speed queue and shares it between two threads: a near-stop thread that
 * consumes it, and a polling thread. The polling thread builds its own EasySnmp, registers the
 * speed action and then runs the SNMP get loop. Each poll result goes through the action, which
 * checks validity, parses the speed text and then hands the speed to AcceptSpeed. The action's
 * rejection messages and the IT sender use one de-duplicator between them, so a successful
 * delivery also ends a run of rejected readings.
 */
#include "source/flirttcmsclient/flirttcmsclient.h"

#include "delivery/nearstop/nearstop.h"
#include "source/flirttcmsclient/speed_message.h"
#include "source/flirttcmsclient/speed_text.h"

namespace position::flirttcmsclient {
namespace {

// The action reads values[0] as the validity and values[1] as the speed, so the subscription at
// the end of SubscribeToSpeedValues must list these two symbols in this order.
const char* const kValidSymbol = "STADLER-IM-MIB::im0vstValid";
const char* const kSpeedSymbol = "STADLER-IM-MIB::im0vstSpeed";
// Only exactly 1 counts as valid; 0, 2 or any other number is rejected.
constexpr std::int64_t kValid = 1;

// Both rejection messages are logged under this spec. As the tests show, the first of a run is
// logged at error and a later repeat at warning.
const logging::DupliSpec kFailSpec{"fail", logging::Level::Error, logging::Level::Warning};

// Queues, counts and delivers one valid speed.
void AcceptSpeed(double speedValue, const std::string& rsu, speed::SpeedQueue& speedOut,
                 const std::stop_token& stop, const SpeedDelivery& deliver,
                 chainmonitoring::ChainMonitoring& monitoring, streamstatus::TcmsRecord* status) {
  // The status is stamped before the queue send, so it is also stamped for a speed that a stop
  // request then drops.
  if (status) status->ReportSpeed(streamstatus::Clock::now());
  // The measurement time is taken before Send can block, so it is the time of reception, not the
  // time of queueing.
  const auto now = std::chrono::system_clock::now();
  // A full queue holds the polling task here until the near-stop task takes one.
  if (!speedOut.Send(speed::SpeedOverGroundMeasurement{speedValue, now}, stop)) return;
  // The gauge and the IT delivery are reached only after a successful Send; a speed dropped on
  // stop leaves both untouched.
  monitoring.SetGauge("SpeedOverGround", "Total", speedValue);
  // The sender logs its own failures and recoveries.
  (void)deliver(rsu, speedValue);
}

}  // namespace

logging::Entry ContextLogger() { return logging::Root().WithField("device", "tcms"); }

logging::Entry SpeedLogger() { return ContextLogger().WithField("sensor", "speedoverground"); }

SpeedDelivery PostSpeedToIt(const itclient::Destination& destination,
                            std::shared_ptr<logging::LogDeduplicator> dedup) {
  // The sender is built once per delivery function and copied into the lambda; each call builds a
  // fresh message stamped with the current time.
  const itclient::PutSender sender(destination, ContextLogger(), std::move(dedup));
  return [sender](const std::string& rsu, double speedValue) {
    return sender(BuildSpeedOverGroundForIt(rsu, speedValue), "SpeedOverGround");
  };
}

void SubscribeToSpeedValues(easysnmp::EasySnmp& easySnmp, const std::string& rsu,
                            const itclient::Destination& speedDestination,
                            chainmonitoring::ChainMonitoring& monitoring,
                            speed::SpeedQueue& speedOut, std::stop_token stop,
                            streamstatus::TcmsRecord* status) {
  const logging::Entry logger = SpeedLogger();
  // One de-duplicator for the action's messages and the speed's IT delivery.
  auto dedup = std::make_shared<logging::LogDeduplicator>();
  SpeedDelivery deliver = PostSpeedToIt(speedDestination, dedup);

  // speedOut and monitoring are captured by reference and must outlive the subscription; the stop
  // token is copied, so every Send sees the same stop request.
  auto action = [logger, dedup, deliver, rsu, &speedOut, &monitoring, stop,
                 status](const std::vector<easysnmp::Value>& values) {
    // The received list is attached only to the two rejection messages; the success path logs at
    // debug without it.
    const logging::Entry withValues = logger.WithField("values", easysnmp::ToLogValue(values));
    // Without both values there is no speed to trust: treated like an invalid one.
    if (values.size() < 2 || values[0].numberValue != kValid) {
      dedup->Log(withValues, kFailSpec,
                 "Speed value marked as invalid in im0vstValid. Ignoring measurement.");
      return;
    }
    const easysnmp::Value& speedText = values[1];
    logger.Debugf("Received speed value %s", speedText.stringValue.c_str());
    auto speedValue = ParseSpeed(speedText.stringValue);
    // A NoSuchInstance speed carries an empty string, which ParseSpeed refuses, so it is logged as
    // unreadable.
    if (!speedValue) {
      dedup->Log(withValues, kFailSpec,
                 "Failed to parse speed value as float. Ignoring measurement.");
      return;
    }
    AcceptSpeed(*speedValue, rsu, speedOut, stop, deliver, monitoring, status);
  };
  // The order here fixes the order of `values` in the action: validity first, then speed.
  easySnmp.SubscribeToSymbols({kValidSymbol, kSpeedSymbol}, std::move(action));
}

Tasks Start(const std::string& rsu, const Options& options,
            chainmonitoring::ChainMonitoring& monitoring) {
  const easysnmp::SnmpClient& client = options.agent;
  ContextLogger().Infof("Starting FLIRT TCMS client. Connecting to host [%s].",
                        client.target.c_str());
  // Held by shared_ptr and captured by both thread lambdas, so the queue lives until the later of
  // the two threads ends.
  auto speedQueue = std::make_shared<speed::SpeedQueue>(speed::kSpeedQueueCapacity);

  Tasks tasks;
  // options is copied into the thread, so the caller's Options may go away after Start returns.
  tasks.nearStop = std::jthread([rsu, speedQueue, options](std::stop_token stop) {
    nearstop::ProcessSpeedMeasurements(rsu, options.stateDestination, *speedQueue, stop);
  });
  // monitoring is captured by reference, so the caller must keep it alive until the Tasks are
  // destroyed.
  tasks.polling =
      std::jthread([rsu, speedQueue, client, options, &monitoring](std::stop_token stop) {
        // Made and subscribed on the polling task, which alone reads it from then on.
        easysnmp::EasySnmp easySnmp;
        SubscribeToSpeedValues(easySnmp, rsu, options.speedDestination, monitoring, *speedQueue,
                               stop, options.status);
        // Returns on a start-up failure, already logged: the service runs on without speed.
        (void)easySnmp.StartSnmpGetLoop(
            client, options.interval,
            easysnmp::LoopOptions{options.mibDirectory, options.pauseAfterFailure, stop});
      });
  // Destruction order is set by the member order of Tasks: polling is declared last, so it is
  // stopped and joined first.
  return tasks;
}

}  // namespace position::flirttcmsclient
