// ccusim: a simulated control unit (CCU) for demos and tests. It replays an NMEA recording to the
// Position service on the two antenna ports, GNSS1 and GNSS2, looping, at a fixed fix rate. Each
// port is the tests' fake control unit playing the replay (or misbehaviour) script.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/ccusim/options.h"
#include "tools/ccusim/recording.h"
#include "tools/ccusim/replay_script.h"

int main(int argc, char** argv) {
  using namespace position;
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
  const ccusim::Options& options = parsed.options;

  std::string error;
  const std::optional<ccusim::Recording> recording =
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
  const fakeccu::Script script = ccusim::ScriptFor(*recording, options);
  std::vector<std::unique_ptr<fakeccu::FakeCcu>> ports;
  for (Antenna antenna :
       {Antenna{"GNSS1", options.gnss1Port}, Antenna{"GNSS2", options.gnss2Port}}) {
    auto ccu = fakeccu::FakeCcu::Start(antenna.port);
    if (!ccu) {
      std::fprintf(stderr, "ccusim: %s cannot listen on 127.0.0.1:%u: %s\n", antenna.name,
                   static_cast<unsigned>(antenna.port), ccu.error().Text().c_str());
      return 1;
    }
    std::fprintf(stderr, "ccusim: %s listening on 127.0.0.1:%u (%zu fixes, %g per second)\n",
                 antenna.name, static_cast<unsigned>((*ccu)->Port()), recording->cycles.size(),
                 options.rate);
    (*ccu)->SetConnectionLog([name = std::string(antenna.name)](const std::string& event) {
      std::fprintf(stderr, "ccusim: %s %s\n", name.c_str(), event.c_str());
    });
    (*ccu)->SetDefault(script);
    ports.push_back(std::move(*ccu));
  }

  int signal = 0;
  sigwait(&stopSignals, &signal);
  std::fprintf(stderr, "ccusim: stopped by signal %d\n", signal);
  ports.clear();  // ends every connection and joins its thread
  return 0;
}
