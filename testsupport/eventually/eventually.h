// Eventually(pred): polls a condition that another thread or process makes true, until it holds or
// the limit passes. For what a test can only observe from outside; where the code takes a clock or
// offers a wait of its own, use that instead.
#pragma once

#include <chrono>
#include <thread>

namespace position::eventually {

// True as soon as `pred()` holds; false when it still does not after `limit`. The limit only
// bounds a failing test, so it is generous for sanitizer builds on a loaded machine.
template <class Pred>
bool Eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

}  // namespace position::eventually
