/*
 * Wires the service together. The constructor builds the streams' state and points chain
 * monitoring's extra file at it. Start brings up monitoring, then the antenna readers and the GNSS
 * flow, then the TCMS client and the health endpoint. RunUntilSignal reports readiness, starts the
 * status and watchdog tasks, blocks until a stop signal, and ends the process without returning. A
 * switch setting that failed to parse ends the process through Service::ExitOnBadSetting, which
 * stops chain monitoring first.
 */
#include "service/position/service.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "delivery/gnss/post_gnss_to_it.h"
#include "service/health/health.h"
#include "service/position/leak_check.h"
#include "service/position/watchdog_policy.h"
#include "shared/fdio/write_all.h"
#include "shared/logging/logger.h"
#include "shared/streamstatus/local_check.h"
#include "shared/streamstatus/prometheus_text.h"
#include "shared/streamstatus/status_line.h"
#include "source/ccutcpclient/ccu_clients.h"

namespace position::cmdposition {
namespace {

// Fixes waiting between the antenna readers and the GNSS flow.
constexpr std::size_t kGnssQueueCapacity = 20;

// How often systemd's STATUS= line is renewed.
constexpr std::chrono::seconds kStatusEvery{5};

}  // namespace

// status_ is declared before monitoring_, so it is built before monitoring_'s lambda can read it.
// That lambda captures this, which is why the class can be neither copied nor moved.
Service::Service(settings::Settings settings, Identity identity, std::string version)
    : settings_(std::move(settings)),
      identity_(std::move(identity)),
      version_(std::move(version)),
      status_(streamstatus::Clock::now()),
      monitoring_(chainmonitoring::Settings{
          .tempDirectory = settings_.tempDirectory,
          .extraFileName = streamstatus::kLocalCheckFile,
          .extraFileLines =
              [this] { return streamstatus::LocalCheckLines(status_, streamstatus::Clock::now()); },
      }),
      notifier_(settings_.notifySocket) {}

void ExitOnBadSetting(const errors::Error& error) {
  (void)fdio::WriteAll(STDERR_FILENO, error.Text() + "\n");
  // Other tasks may be running: end without static destructors pulling objects from under them.
  std::_Exit(2);
}

// Stops chain monitoring before the free function ends the process, as RunUntilSignal also does
// before its own exit.
void Service::ExitOnBadSetting(const errors::Error& error) {
  monitoring_.Stop();
  cmdposition::ExitOnBadSetting(error);
}

void Service::Start() {
  // A failed start costs the metric files only.
  if (auto started = monitoring_.Start(); !started) {
    logging::Root().WithError(started.error()).Warn("Cannot start Chainmonitoring client.");
  }

  // ccuClientDisabled holds either a parsed boolean or an error. An error ends the process with
  // status 2 here, so the next line dereferences only a value.
  if (!settings_.ccuClientDisabled) ExitOnBadSetting(settings_.ccuClientDisabled.error());
  if (*settings_.ccuClientDisabled) {
    logging::Root().Warn("CCU client is disabled.");
  } else {
    StartAntennas();
  }

  if (!settings_.flirtTcmsClientDisabled) {
    ExitOnBadSetting(settings_.flirtTcmsClientDisabled.error());
  }
  if (*settings_.flirtTcmsClientDisabled) {
    logging::Root().Warn("FLIRT TCMS client is disabled.");
  } else if (identity_.type.starts_with("FLIRT")) {
    StartTcms();
  }

  // The health task serves port "80" until its stop token is requested. The server is given a
  // function that renders status_ in Prometheus's text form with the build's version.
  health_ = std::jthread([this](std::stop_token stop) {
    health::Run(std::move(stop), "80", health::RestServer([this] {
                  return streamstatus::PrometheusText(status_, streamstatus::Clock::now(),
                                                      version_);
                }));
  });
}

void Service::StartAntennas() {
  // The queue holds at most 20 fixes. It must exist before the readers and the flow, which are
  // both handed it.
  gnssStream_.emplace(kGnssQueueCapacity);
  antennaReaders_ = ccutcpclient::StartCcuClients(
      identity_.rsu, *gnssStream_,
      ccutcpclient::CcuClientOptions{.host = settings_.ccuHost, .status = &status_});
  // The GNSS IT endpoint is marked used only on units whose CCU client is enabled. StartTcms marks
  // its own endpoints the same way.
  status_.It(streamstatus::Endpoint::kGnssData).Use();
  // Without a broker to publish to, AMQP is no stream of this unit.
  if (settings_.amqpUrl && !settings_.amqpUrl->empty()) status_.Amqp().Use();

  // A bad throttling period is only logged, not fatal; GnssDeliveryPeriod below still decides the
  // period.
  if (!settings_.gnssThrottlingPeriod) {
    logging::Root().Errorf("Failed to parse GNSS_THROTTLING_PERIOD: %s",
                           settings_.gnssThrottlingPeriod.error().Text().c_str());
  }
  // The flow calls back into the Service for its IT delivery and its AMQP publication, so both
  // lambdas capture this.
  flow_.emplace(
      *gnssStream_, monitoring_,
      gnss::FlowSettings{
          .period = settings::GnssDeliveryPeriod(settings_),
          .makeItDelivery = [this](auto dedup,
                                   const auto& logger) { return MakeItDelivery(dedup, logger); },
          .publish = [this](const gnss::Measurement& m) { return Publish(m); },
          .itStatus = &status_.It(streamstatus::Endpoint::kGnssData),
      });
}

gnss::ItDelivery Service::MakeItDelivery(std::shared_ptr<logging::LogDeduplicator> dedup,
                                         const logging::Entry& logger) {
  return gnss::PostGnssDataToIt(
      itclient::Destination{settings_.itGnssDataUrl, settings_.proxy,
                            &status_.It(streamstatus::Endpoint::kGnssData)},
      std::move(dedup), logger);
}

gnss::SendResult Service::Publish(const gnss::Measurement& m) {
  // Made at the first publication, as its set-up may wait for the broker: start-up goes on.
  std::call_once(publisherMade_, [this] {
    publisher_.emplace(gnss::PublisherSettings{
        .rsu = identity_.rsu,
        .urls = settings_.amqpUrl ? std::optional(settings::AmqpBrokers(settings_)) : std::nullopt,
        .secret = settings_.amqpSecret,
        .credential = settings_.amqpCredential,
        .status = &status_.Amqp()});
  });
  // Once call_once has returned normally, publisher_ holds a value. If construction threw, the
  // flag stays unset and the next Send tries again.
  return publisher_->Send(m);
}

void Service::StartTcms() {
  using streamstatus::Endpoint;
  for (Endpoint e : {Endpoint::kSpeedOverGround, Endpoint::kStateDetermination}) {
    status_.It(e).Use();
  }
  status_.Tcms().Use();
  flirttcmsclient::Options options{
      .agent =
          easysnmp::SnmpClient{.target = settings_.tcmsHost, .community = settings_.tcmsCommunity},
      .speedDestination = {settings_.itSpeedUrl, settings_.proxy,
                           &status_.It(Endpoint::kSpeedOverGround)},
      .stateDestination = {settings_.itStateUrl, settings_.proxy,
                           &status_.It(Endpoint::kStateDetermination)},
      .status = &status_.Tcms(),
  };
  // Keeping the returned tasks in tcms_ keeps them alive until the process ends.
  tcms_.emplace(flirttcmsclient::Start(identity_.rsu, options, monitoring_));
}

void Service::RunUntilSignal(SignalQueue& signals) {
  logging::Root().Info("Zerdin Position service started.");
  // Readiness is sent first. The status reporter starts only when the notifier is enabled.
  notifier_.Ready();
  if (notifier_.Enabled()) {
    statusReporter_ = sdnotify::StartStatusReporter(notifier_, kStatusEvery, [this] {
      return streamstatus::StatusLine(status_, streamstatus::Clock::now());
    });
  }

  // Without a watchdog, the main task still wakes every second. With a watchdog, it wakes at the
  // feeder's check interval instead.
  std::chrono::nanoseconds beatEvery = std::chrono::seconds(1);
  if (const auto interval =
          sdnotify::WatchdogInterval(settings_.watchdogUsec, settings_.watchdogPid)) {
    const sdnotify::WatchdogTiming timing = sdnotify::TimingFor(*interval);
    logging::Root()
        .WithField("interval",
                   std::chrono::duration_cast<std::chrono::milliseconds>(timing.checkEvery).count())
        .Info("Feeding the systemd watchdog.");
    // No log line from the feeder: it must not wait for a log writer it is watching.
    watchdogFeeder_ = sdnotify::StartWatchdogFeeder(notifier_, timing.checkEvery, [this, timing] {
      // Runs on the feeder's thread. The stall of the slower of the main task and the log writer
      // decides what the feeder does next.
      return sdnotify::ActionFor(liveness_.Stalled(), timing);
    });
    beatEvery = timing.checkEvery;
  }

  // Passing liveness_ lets the main task beat each time it wakes from its wait for SIGINT or
  // SIGTERM.
  sdnotify::WaitForStop(signals.Token(), beatEvery, liveness_);
  logging::Root().Info("Zerdin Position service shutting down.");
  monitoring_.Stop();

  // The other tasks end with the process: nothing is drained, joined or closed in order.
  CheckForLeaks();
  // _Exit skips the flush of stdio buffers at exit, so every buffered stream is flushed by hand
  // first.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace position::cmdposition
