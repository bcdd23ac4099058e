// The Position service's entry point: sets up logging, reads the command line and the unit's
// identity, starts every subsystem in a fixed order, then waits for SIGINT or SIGTERM.
#include <malloc.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "chainmonitoring/chainmonitoring.h"
#include "pkg/channel/channel.h"
#include "pkg/env/env.h"
#include "pkg/logging/logger.h"
#include "pkg/stringutil/text_case.h"
#include "position/cmd/position/build_info.h"
#include "position/cmd/position/command_line.h"
#include "position/cmd/position/descriptor_limit.h"
#include "position/cmd/position/leak_check.h"
#include "position/cmd/position/signal_queue.h"
#include "position/cmd/position/systemd_notify.h"
#include "position/internal/hal/ccutcpclient/ccu_clients.h"
#include "position/internal/hal/flirttcmsclient/flirttcmsclient.h"
#include "position/internal/health/health.h"
#include "position/internal/streams/gnss/gnss_stream.h"
#include "rollingstock/rollingstock.h"

namespace {

// Parses the options; -h ends the process with status 0, a bad option with status 2.
cmdposition::CommandLine ParseCommandLineOrExit(int argc, char** argv) {
  const std::string program = argc > 0 ? argv[0] : "position";
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const cmdposition::ParseOutcome parsed = cmdposition::ParseCommandLine(args);
  switch (parsed.kind) {
    case cmdposition::ParseOutcome::Kind::Run:
      return parsed.commandLine;
    case cmdposition::ParseOutcome::Kind::Help:
      std::fputs(cmdposition::Usage(program).c_str(), stderr);
      std::exit(0);
    case cmdposition::ParseOutcome::Kind::Error:
      std::fputs((parsed.error + "\n" + cmdposition::Usage(program)).c_str(), stderr);
      std::exit(2);
  }
  std::exit(2);
}

// Empty, or nothing but white space.
bool IsBlank(std::string_view text) { return stringutil::TrimSpace(text).empty(); }

// The process-wide chain monitoring client, configured with the library's defaults for flush and
// aggregation. A failed start costs the metric files only.
void StartChainMonitoring() {
  const chainmonitoring::ChainMonitoringConfig config{
      .service = "position",
      .spoolDirectory = "/var/lib/check_mk_agent/spool",
      .spoolFileName = "",
      .flushInterval = std::chrono::nanoseconds{0},
      .aggregationInterval = std::chrono::nanoseconds{0},
  };
  const errors::Result<void> started = chainmonitoring::Get()->WithConfig(config)->Start();
  if (!started) {
    logging::Root().WithError(started.error()).Warn("Cannot start Chainmonitoring client.");
  }
}

// Stops the chain monitoring flush task; called on every way out of main after the start.
void StopChainMonitoring() { chainmonitoring::Get()->Stop(); }

}  // namespace

int main(int argc, char** argv) {
  // One malloc arena for all tasks: the service allocates little and rarely, and every further
  // arena keeps pages of its own resident.
  mallopt(M_ARENA_MAX, 1);
  logging::InitLog();
  logging::Root().Infof("Starting Zerdin Position service. Version: %s. Build date: %s.",
                        buildinfo::Version, buildinfo::BuildDate);

  const bool paas = ParseCommandLineOrExit(argc, argv).paas;
  (void)paas;  // accepted for the platform's sake, never acted on

  // Whatever a neighbour holds open on port 80 (the endpoint keeps at most a few dozen
  // connections), the peers' connections and the spool writes still find descriptors.
  if (auto limit = cmdposition::RaiseDescriptorLimit(); !limit) {
    logging::Root().WithError(limit.error()).Warn("Cannot raise the open-file limit.");
  } else {
    logging::Root()
        .WithField("from", limit->before)
        .WithField("to", limit->after)
        .Debug("Open-file limit raised to the hard limit.");
  }

  // Before any thread starts, so that every thread inherits the blocked signals.
  cmdposition::SignalQueue signalQueue({SIGINT, SIGTERM});

  // A blank identity counts as none: the back end cannot attribute positions to unit "", and a
  // blank type would silently start no TCMS client.
  const std::string rsuType = stringutil::ToUpper(rollingstock::GetRollingStockRsuType());
  if (IsBlank(rsuType)) logging::Root().Fatal("no VESK_RSU_TYPE defined");
  const std::string wex2Marker = env::IsWex2() ? "WEX2" : "";
  logging::Root().Infof("Rolling stock type: %s %s", rsuType.c_str(), wex2Marker.c_str());

  const std::string rsu = env::GetEnvOrDefault("VESK_RSU_NR", "");
  if (IsBlank(rsu)) {
    logging::Root().Fatal("VESK_RSU_NR environment variable is not set. Cannot start any client.");
  }

  StartChainMonitoring();
  // A bad boolean setting below ends the process; the flush task is stopped on that way out too.
  env::AddExitCleanup(StopChainMonitoring);

  if (env::GetEnvOrDefaultBool("DISABLE_CCUCLIENT", false)) {
    logging::Root().Warn("CCU client is disabled.");
  } else {
    // The queue and the antenna readers live until the process ends.
    static gnss::GnssStream gnssStream(20);
    static std::vector<std::jthread> antennaClients =
        ccutcpclient::StartCcuClients(rsu, gnssStream);
    gnss::StartGnssFlow(gnssStream);
  }

  if (env::GetEnvOrDefaultBool("DISABLE_FLIRTTCMSCLIENT", false)) {
    logging::Root().Warn("FLIRT TCMS client is disabled.");
  } else if (rsuType.starts_with("FLIRT")) {
    // The speed and near-stop tasks live until the process ends.
    static flirttcmsclient::Tasks tcmsTasks = flirttcmsclient::Start(rsu);
  }

  // Nothing sends on the shutdown channel: the endpoint serves until the process ends.
  channel::Channel<int> healthShutdown(0);
  std::jthread healthTask([&healthShutdown] { health::Run(healthShutdown, "80"); });

  logging::Root().Info("Zerdin Position service started.");
  sdnotify::NotifyReady();
  const std::chrono::nanoseconds beatEvery = sdnotify::StartWatchdog();
  sdnotify::WaitForSignal(signalQueue.Signals(), beatEvery);
  logging::Root().Info("Zerdin Position service shutting down.");
  StopChainMonitoring();

  // The other tasks end with the process: nothing is drained, joined or closed in order.
  cmdposition::CheckForLeaks();
  std::fflush(nullptr);
  std::_Exit(0);
}
