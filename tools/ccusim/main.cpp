// ccusim: a simulated control unit (CCU) for demos and tests. It replays an NMEA recording to the
// Position service on the two antenna ports, GNSS1 and GNSS2, looping, at a fixed fix rate.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/ccusim/options.h"
#include "tools/ccusim/recording.h"
#include "tools/ccusim/replay_server.h"

int main(int argc, char** argv) {
  const std::string program = argc > 0 ? argv[0] : "ccusim";
  const ccusim::ParsedOptions parsed = ccusim::ParseOptions(
      std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), CCUSIM_DEFAULT_RECORDING);
  if (parsed.kind == ccusim::ParsedOptions::Kind::Help) {
    std::fputs(ccusim::Usage(program).c_str(), stdout);
    return 0;
  }
  if (parsed.kind == ccusim::ParsedOptions::Kind::Error) {
    std::fprintf(stderr, "%s\n%s", parsed.error.c_str(), ccusim::Usage(program).c_str());
    return 2;
  }
  static const ccusim::Options options = parsed.options;

  std::string error;
  static const std::optional<ccusim::Recording> recording =
      ccusim::LoadRecording(options.recording, error);
  if (!recording) {
    std::fprintf(stderr, "ccusim: %s\n", error.c_str());
    return 1;
  }

  // Blocked before any thread starts, so that only the wait below takes them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  struct Antenna {
    const char* name;
    std::uint16_t port;
  };
  for (Antenna antenna :
       {Antenna{"GNSS1", options.gnss1Port}, Antenna{"GNSS2", options.gnss2Port}}) {
    const int listener = ccusim::Listen(antenna.port, error);
    if (listener < 0) {
      std::fprintf(stderr, "ccusim: %s cannot listen on 127.0.0.1:%u: %s\n", antenna.name,
                   static_cast<unsigned>(antenna.port), error.c_str());
      return 1;
    }
    std::fprintf(stderr, "ccusim: %s listening on 127.0.0.1:%u (%zu fixes, %g per second)\n",
                 antenna.name, static_cast<unsigned>(antenna.port), recording->cycles.size(),
                 options.rate);
    std::thread(ccusim::AcceptClients, listener, std::string(antenna.name), std::cref(*recording),
                std::cref(options))
        .detach();
  }

  int signal = 0;
  sigwait(&stopSignals, &signal);
  std::fprintf(stderr, "ccusim: stopped by signal %d\n", signal);
  // The client threads still use the recording: end without running destructors.
  std::fflush(nullptr);
  std::_Exit(0);
}
