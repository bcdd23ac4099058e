#include "tools/ccusim/replay_script.h"

#include <chrono>

#include "tools/ccusim/live_time.h"
#include "tools/ccusim/misbehaviour.h"

namespace position::ccusim {

fakeccu::Script ScriptFor(const Recording& recording, const Options& options) {
  if (options.misbehaviour != Misbehaviour::None) {
    return MisbehaviourScript(options.misbehaviour, recording);
  }
  const auto pause = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(1.0 / options.rate));
  fakeccu::Script script;
  for (const std::string& cycle : recording.cycles) {
    if (options.live) {
      script.push_back(fakeccu::SendMade(
          [cycle] { return WithTime(cycle, std::chrono::system_clock::now()); }, /*fix=*/true));
    } else {
      script.push_back(fakeccu::SendFix(cycle));
    }
    script.push_back(fakeccu::Pause(pause));
  }
  script.push_back(options.loop && !script.empty() ? fakeccu::Loop() : fakeccu::Close());
  return script;
}

}  // namespace position::ccusim
