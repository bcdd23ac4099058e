/*
 * Keeps the main task's last beat as a steady_clock tick count in an atomic, so the main task
 * writes it and the watchdog feeder reads it without a lock. Construction counts as a beat.
 */
#include "position/cmd/position/liveness.h"

#include "pkg/logging/writer_probe.h"

namespace sdnotify {

Liveness::Liveness() : lastMainBeat_(std::chrono::steady_clock::now().time_since_epoch().count()) {}

void Liveness::MainBeat() {
  lastMainBeat_.store(std::chrono::steady_clock::now().time_since_epoch().count());
}

bool Liveness::Alive(std::chrono::milliseconds mainWithin,
                     std::chrono::milliseconds loggerWithin) const {
  const std::chrono::steady_clock::time_point lastBeat{
      std::chrono::steady_clock::duration{lastMainBeat_.load()}};
  if (std::chrono::steady_clock::now() - lastBeat > mainWithin) return false;
  return logging::WriterResponsive(loggerWithin);
}

Liveness& ProcessLiveness() {
  static Liveness liveness;
  return liveness;
}

}  // namespace sdnotify
