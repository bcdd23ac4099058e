// The Position service's entry point: reads the settings and the command line, sets up logging,
// checks the unit's identity, then hands over to the service object, which owns everything else.
#include <malloc.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "service/position/build_info.h"
#include "service/position/command_line.h"
#include "service/position/descriptor_limit.h"
#include "service/position/journal_stream.h"
#include "service/position/service.h"
#include "service/position/signal_queue.h"
#include "service/settings/settings.h"
#include "shared/logging/logger.h"
#include "shared/stringutil/text_case.h"

namespace position {
namespace {

// The arguments after the program name, parsed.
cmdposition::ParseOutcome ParsedCommandLine(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return cmdposition::ParseCommandLine(args);
}

// -version prints the package version and the build date on standard output and ends the process
// with status 0, before the settings are read or anything is logged.
void PrintVersionAndExitIfAsked(int argc, char** argv) {
  if (ParsedCommandLine(argc, argv).kind != cmdposition::ParseOutcome::Kind::Version) return;
  std::printf("position %s (build date %s)\n", buildinfo::Version, buildinfo::BuildDate);
  std::exit(0);
}

// Parses the options; -h ends the process with status 0, a bad option with status 2.
cmdposition::CommandLine ParseCommandLineOrExit(int argc, char** argv) {
  const std::string program = argc > 0 ? argv[0] : "position";
  const cmdposition::ParseOutcome parsed = ParsedCommandLine(argc, argv);
  switch (parsed.kind) {
    case cmdposition::ParseOutcome::Kind::Run:
    case cmdposition::ParseOutcome::Kind::Version:  // handled before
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

// Writes the fatal record and ends the process with status 1, before any task has started.
[[noreturn]] void ExitFatal(std::string_view message) {
  logging::Root().Fatal(message);
  std::_Exit(1);
}

// Empty, or nothing but white space.
bool IsBlank(std::string_view text) { return stringutil::TrimSpace(text).empty(); }

}  // namespace
}  // namespace position

int main(int argc, char** argv) {
  using namespace position;
  // One malloc arena for all tasks: the service allocates little and rarely, and every further
  // arena keeps pages of its own resident.
  mallopt(M_ARENA_MAX, 1);
  PrintVersionAndExitIfAsked(argc, argv);
  settings::Settings settings = settings::Read(settings::Environment::OfProcess());
  if (!settings.logJson) cmdposition::ExitOnBadSetting(settings.logJson.error());
  // Towards the journal each line carries its priority, so that it can be filtered by severity.
  logging::SetJournalPriorities(
      cmdposition::IsJournalStream(settings.journalStream, STDERR_FILENO));
  logging::InitLog(*settings.logJson ? logging::Format::Json : logging::Format::Text,
                   settings.debugLog);
  logging::Root().Infof("Starting Zerdin Position service. Version: '%s'. Build date: '%s'.",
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
  const std::string rsuType = settings.rsuType.value_or("");
  if (IsBlank(rsuType)) ExitFatal("no VESK_RSU_TYPE defined");
  const std::string wex2Marker = settings.wex2 ? "WEX2" : "";
  logging::Root().Infof("Rolling stock type: %s %s", rsuType.c_str(), wex2Marker.c_str());

  const std::string rsu = settings.rsuNumber.value_or("");
  if (IsBlank(rsu))
    ExitFatal("VESK_RSU_NR environment variable is not set. Cannot start any client.");

  cmdposition::Service service(std::move(settings), cmdposition::Identity{rsu, rsuType},
                               buildinfo::Version);
  service.Start();
  service.RunUntilSignal(signalQueue);
}
