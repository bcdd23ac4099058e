// What the systemd watchdog asks before each feed: how long the main task and the log writer have
// gone without progress. The main task makes progress each time it comes back from its wait for a
// signal. The log writer is no task of its own: each task writes its records itself under the
// log's one write lock, and the writer makes progress each time that lock is found free (no record
// stuck in a write). Tasks that wait for a peer or for data are not asked, so a missing peer never
// stops the feeding.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>

namespace position::sdnotify {

class Liveness {
 public:
  using Clock = std::chrono::steady_clock;
  using NowFunc = std::function<Clock::time_point()>;
  // True when the log writer is free now (or becomes free within a short probe).
  using WriterFreeFunc = std::function<bool()>;

  // On the steady clock, probing the real log writer.
  Liveness();
  // Tests pass a clock and a writer probe of their own.
  Liveness(NowFunc now, WriterFreeFunc writerFree);

  // The main task calls this each time it wakes from its wait for a signal.
  void MainBeat();
  // Probes the log writer, then answers how long the slower of the two has made no progress.
  Clock::duration Stalled();

 private:
  NowFunc now_;
  WriterFreeFunc writerFree_;
  std::atomic<Clock::rep> lastMainBeat_;
  std::atomic<Clock::rep> lastWriterFree_;
};

}  // namespace position::sdnotify
