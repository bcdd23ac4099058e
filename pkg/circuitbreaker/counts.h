// Counts: what a circuit breaker has seen in its current counting interval.
#pragma once

#include <cstdint>

namespace circuitbreaker {

struct Counts {
  std::uint32_t Requests = 0;
  std::uint32_t TotalSuccesses = 0;
  std::uint32_t TotalFailures = 0;
  std::uint32_t ConsecutiveSuccesses = 0;
  std::uint32_t ConsecutiveFailures = 0;

  void OnRequest() { ++Requests; }
  void OnSuccess() {
    ++TotalSuccesses;
    ++ConsecutiveSuccesses;
    ConsecutiveFailures = 0;
  }
  void OnFailure() {
    ++TotalFailures;
    ++ConsecutiveFailures;
    ConsecutiveSuccesses = 0;
  }
  void Clear() { *this = Counts{}; }
};

}  // namespace circuitbreaker
