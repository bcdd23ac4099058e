// A clock the test moves by hand, safe to read from several threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "shared/circuitbreaker/circuit_breaker.h"

namespace position::circuitbreaker::testing {

class FakeClock {
 public:
  circuitbreaker::Clock::time_point Now() const {
    return circuitbreaker::Clock::time_point(std::chrono::nanoseconds(ns_.load()));
  }
  void Advance(std::chrono::nanoseconds by) { ns_.fetch_add(by.count()); }
  auto Func() {
    return [this] { return Now(); };
  }

 private:
  std::atomic<std::int64_t> ns_{1'000'000'000};
};

}  // namespace position::circuitbreaker::testing
