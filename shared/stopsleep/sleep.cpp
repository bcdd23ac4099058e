#include "shared/stopsleep/sleep.h"

#include <condition_variable>
#include <mutex>

namespace position::stopsleep {

bool SleepUntil(std::stop_token stop, std::chrono::steady_clock::time_point t) {
  std::mutex m;
  std::condition_variable_any wake;  // nothing notifies it: only the time or the stop ends the wait
  std::unique_lock lock(m);
  wake.wait_until(lock, stop, t, [] { return false; });
  return !stop.stop_requested();
}

bool SleepFor(std::stop_token stop, std::chrono::nanoseconds d) {
  return SleepUntil(std::move(stop),
                    std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(d));
}

}  // namespace position::stopsleep
