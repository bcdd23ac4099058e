// What the systemd watchdog asks before each feed: has the main task come back from its wait
// lately, and is the log writer free? Tasks that wait for a peer or for data are not asked, so a
// missing peer never stops the feeding; a deadlocked main task or a stuck log writer does.
#pragma once

#include <atomic>
#include <chrono>

namespace sdnotify {

class Liveness {
 public:
  Liveness();
  // The main task calls this each time it wakes from its wait for a signal.
  void MainBeat();
  // True when the main task beat within `mainWithin` and the log writer is free within
  // `loggerWithin`.
  bool Alive(std::chrono::milliseconds mainWithin, std::chrono::milliseconds loggerWithin) const;

 private:
  std::atomic<std::chrono::steady_clock::rep> lastMainBeat_;
};

// The process's one instance, shared by main and the watchdog feeder.
Liveness& ProcessLiveness();

}  // namespace sdnotify
