#include "service/position/liveness.h"

#include <algorithm>

#include "shared/logging/writer_probe.h"

namespace position::sdnotify {

using namespace std::chrono_literals;

// A writer busy with a stream of records is free between them; 50 ms finds such a gap.
Liveness::Liveness() : Liveness(&Clock::now, [] { return logging::WriterResponsive(50ms); }) {}

Liveness::Liveness(NowFunc now, WriterFreeFunc writerFree)
    : now_(std::move(now)),
      writerFree_(std::move(writerFree)),
      lastMainBeat_(now_().time_since_epoch().count()),
      lastWriterFree_(lastMainBeat_.load()) {}

void Liveness::MainBeat() { lastMainBeat_.store(now_().time_since_epoch().count()); }

Liveness::Clock::duration Liveness::Stalled() {
  // The probe may take a moment: read the clock after it, so a free writer counts as free now.
  const bool writerFree = writerFree_();
  const Clock::rep now = now_().time_since_epoch().count();
  if (writerFree) lastWriterFree_.store(now);
  const Clock::rep oldest = std::min(lastMainBeat_.load(), lastWriterFree_.load());
  return std::max(Clock::duration::zero(), Clock::duration{now - oldest});
}

}  // namespace position::sdnotify
