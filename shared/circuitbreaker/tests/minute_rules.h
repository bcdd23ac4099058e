// The rules every breaker of the service is made with, checked on a clock the test moves: the
// sixth failure in a row within 60 s opens it, the counts start afresh after 60 s, and it rests
// 60 s before it lets a trial through. Used by the tests of each component that makes a breaker.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "shared/circuitbreaker/circuit_breaker.h"
#include "shared/circuitbreaker/tests/fake_clock.h"

namespace position::circuitbreaker::testing {

inline void FailTimes(CircuitBreaker& cb, int times) {
  for (int i = 0; i < times; ++i) {
    (void)cb.Execute([]() -> errors::Result<void> { return errors::Error("down"); });
  }
}

// `make` builds a fresh breaker reading `clock`. Returns the last breaker, now half-open.
inline std::unique_ptr<CircuitBreaker> ExpectMinuteRules(
    FakeClock& clock, const std::function<std::unique_ptr<CircuitBreaker>()>& make) {
  using namespace std::chrono_literals;
  auto cb = make();
  FailTimes(*cb, 5);
  clock.Advance(59s);
  FailTimes(*cb, 1);
  EXPECT_EQ(cb->GetState(), State::Open) << "six failures within one interval";

  cb = make();
  FailTimes(*cb, 5);
  clock.Advance(60s);
  FailTimes(*cb, 1);
  EXPECT_EQ(cb->GetState(), State::Closed) << "the counts were cleared at 60 s";
  FailTimes(*cb, 5);
  EXPECT_EQ(cb->GetState(), State::Open);
  clock.Advance(59s);
  EXPECT_EQ(cb->GetState(), State::Open);
  clock.Advance(1s);
  EXPECT_EQ(cb->GetState(), State::HalfOpen);
  return cb;
}

}  // namespace position::circuitbreaker::testing
