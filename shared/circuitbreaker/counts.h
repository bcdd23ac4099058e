// Counts: what a circuit breaker has seen in its current counting interval.
#pragma once

#include <cstdint>

namespace position::circuitbreaker {

struct Counts {
  std::uint32_t requests = 0;
  std::uint32_t totalSuccesses = 0;
  std::uint32_t totalFailures = 0;
  std::uint32_t consecutiveSuccesses = 0;
  std::uint32_t consecutiveFailures = 0;

  void OnRequest() { ++requests; }
  void OnSuccess() {
    ++totalSuccesses;
    ++consecutiveSuccesses;
    consecutiveFailures = 0;
  }
  void OnFailure() {
    ++totalFailures;
    ++consecutiveFailures;
    consecutiveSuccesses = 0;
  }
  void Clear() { *this = Counts{}; }
};

}  // namespace position::circuitbreaker
