// The Position service: the one owner of every component and task. It starts them in this order,
// which is also the order of their log lines at start-up:
//
//   chain monitoring   its flush task writes the spool files; the GNSS flow and the TCMS client
//                      set its values
//   GNSS stream        the bounded queue from the antenna readers to the GNSS flow
//   antenna readers    one task per antenna the masterdata selects
//   GNSS flow          a receiving task and two throttle tasks, delivering to IT and to AMQP; the
//                      AMQP publisher is made at the first publication
//   TCMS client        a polling task and a near-stop task, on FLIRT units
//   health endpoint    one task serving port 80, with the streams' state in Prometheus's form
//   systemd watchdog   one feeder task, when systemd asks for a watchdog
//   systemd status     one task sending the streams' summary line every 5 s, under systemd
//
// The components report into the streams' state (streamstatus::Status), which chain monitoring
// writes as Checkmk local checks, the health endpoint serves and the status line sums up.
//
// The main task waits for SIGINT or SIGTERM. The service then stops chain monitoring and ends the
// process at once with status 0: the other tasks hold nothing that must be drained, and stopping
// them in order would only delay the stop. The service is also the one place that ends the process
// on a setting it cannot run with.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "delivery/gnss/amqp_publisher.h"
#include "delivery/gnss/gnss_stream.h"
#include "service/position/liveness.h"
#include "service/position/signal_queue.h"
#include "service/position/systemd_notify.h"
#include "service/settings/settings.h"
#include "shared/chainmonitoring/chainmonitoring.h"
#include "shared/errors/error.h"
#include "shared/measurement/measurement.h"
#include "shared/streamstatus/status.h"
#include "source/flirttcmsclient/flirttcmsclient.h"

namespace position::cmdposition {

// The unit the service runs on, checked: neither is blank.
struct Identity {
  std::string rsu;
  std::string type;  // upper case
};

// A setting the process cannot run with: the message (and a line break) on standard error, and exit
// status 2 at once, before or while tasks run.
[[noreturn]] void ExitOnBadSetting(const errors::Error& error);

class Service {
 public:
  // `version` is the build's, as /metricz names it.
  Service(settings::Settings settings, Identity identity, std::string version);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Starts every component in the order above. A wrong switch setting ends the process.
  void Start();
  // Waits for a signal on `signals`, then shuts down and ends the process with status 0.
  [[noreturn]] void RunUntilSignal(SignalQueue& signals);

  // cmdposition::ExitOnBadSetting once chain monitoring is stopped.
  [[noreturn]] void ExitOnBadSetting(const errors::Error& error);

 private:
  void StartAntennas();
  void StartTcms();
  // The IT route and the AMQP publication of the GNSS flow.
  gnss::ItDelivery MakeItDelivery(std::shared_ptr<logging::LogDeduplicator> dedup,
                                  const logging::Entry& logger);
  gnss::SendResult Publish(const gnss::Measurement& m);

  const settings::Settings settings_;
  const Identity identity_;
  const std::string version_;

  // Before every component that reports into it or reads it.
  streamstatus::Status status_;

  chainmonitoring::ChainMonitoring monitoring_;

  std::optional<gnss::GnssStream> gnssStream_;
  std::vector<std::jthread> antennaReaders_;
  std::once_flag publisherMade_;
  std::optional<gnss::AmqpPublisher> publisher_;  // made once, on the flow's AMQP task
  std::optional<gnss::Flow> flow_;
  std::optional<flirttcmsclient::Tasks> tcms_;
  std::jthread health_;

  sdnotify::Liveness liveness_;
  sdnotify::Notifier notifier_;
  std::jthread watchdogFeeder_;
  std::jthread statusReporter_;
};

}  // namespace position::cmdposition
