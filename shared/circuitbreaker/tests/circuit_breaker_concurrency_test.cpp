// The breaker shared by several threads: the half-open limit holds and the reported changes of
// state form one unbroken chain.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "shared/circuitbreaker/circuit_breaker.h"
#include "shared/circuitbreaker/tests/fake_clock.h"
#include "testsupport/eventually/eventually.h"

namespace position::circuitbreaker {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;

using eventually::Eventually;

// Six failures in a row exceed the default five and trip it; after the default 60 s open time it
// turns half-open with a limit of five trials.
TEST(CircuitBreakerConcurrency, HalfOpenLimitHoldsAcrossThreads) {
  FakeClock clock;
  CircuitBreaker cb(
      Settings{.name = "GNSS1", .maxRequests = 5, .interval = 60s, .now = clock.Func()});
  for (int i = 0; i < 6; ++i)
    (void)cb.Execute([]() -> errors::Result<void> { return errors::Error("down"); });
  clock.Advance(60s);
  ASSERT_EQ(cb.GetState(), State::HalfOpen);

  std::atomic<int> running{0}, refused{0};
  std::atomic<bool> release{false};
  std::vector<std::jthread> threads;
  for (int i = 0; i < 10; ++i) {
    // Each trial blocks until release is set, so every admitted trial stays in flight and the
    // later threads meet a full half-open limit.
    threads.emplace_back([&] {
      errors::Result<void> r = cb.Execute([&]() -> errors::Result<void> {
        running.fetch_add(1);
        while (!release.load()) std::this_thread::sleep_for(1ms);
        return {};
      });
      if (!r) {
        EXPECT_TRUE(IsTooManyRequestsError(r.error()));
        refused.fetch_add(1);
      }
    });
  }
  // Waits until each of the ten threads has either entered its request or been refused.
  ASSERT_TRUE(Eventually([&] { return running.load() + refused.load() == 10; }));
  EXPECT_EQ(running.load(), 5);
  EXPECT_EQ(refused.load(), 5);
  release.store(true);
  // Clearing the vector joins the threads; the five released successes close the breaker.
  threads.clear();
  EXPECT_EQ(cb.GetState(), State::Closed);
}

TEST(CircuitBreakerConcurrency, TransitionsFormOneChainUnderLoad) {
  FakeClock clock;
  std::vector<std::pair<State, State>> changes;  // written under the breaker's own lock
  CircuitBreaker cb(Settings{.name = "gnss postToIT",
                             .maxRequests = 5,
                             .interval = 50ms,
                             .timeout = 20ms,
                             .onStateChange =
                                 [&](const std::string& name, State from, State to) {
                                   EXPECT_EQ(name, "gnss postToIT");
                                   changes.emplace_back(from, to);
                                 },
                             .now = clock.Func()});
  constexpr int kThreads = 4;
  constexpr int kRequests = 3000;
  std::atomic<int> ran{0}, refused{0};
  {
    // Advances the shared fake clock so the 50 ms interval and 20 ms open time run out during the
    // load; its destructor stops and joins it after the workers, which are destroyed first.
    std::jthread ticker([&](std::stop_token stop) {
      while (!stop.stop_requested()) {
        clock.Advance(1ms);
        std::this_thread::yield();
      }
    });
    std::vector<std::jthread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([&, t] {
        std::mt19937 rng(t);
        for (int i = 0; i < kRequests; ++i) {
          // Seeded by thread index, about three requests in four fail.
          const bool fail = rng() % 4 != 0;
          errors::Result<void> r = cb.Execute([&]() -> errors::Result<void> {
            ran.fetch_add(1);
            if (fail) return errors::Error("down");
            return {};
          });
          // Only the breaker's own refusals count here; a failed request that ran is counted in
          // ran.
          if (!r && (IsOpenStateError(r.error()) || IsTooManyRequestsError(r.error()))) {
            refused.fetch_add(1);
          }
          (void)cb.GetState();
        }
      });
    }
  }
  // Every request either ran or was refused by the breaker, none lost.
  EXPECT_EQ(ran.load() + refused.load(), kThreads * kRequests);
  (void)cb.GetState();  // publishes `changes` to this thread through the breaker's lock
  ASSERT_FALSE(changes.empty());
  // The chain starts from the initial closed state, and each change must begin where the previous
  // one ended.
  State last = State::Closed;
  for (const auto& [from, to] : changes) {
    EXPECT_EQ(from, last);
    EXPECT_NE(from, to);
    // Closed never goes straight to half-open, and open never closes directly.
    EXPECT_FALSE(from == State::Closed && to == State::HalfOpen);
    EXPECT_FALSE(from == State::Open && to == State::Closed);
    last = to;
  }
}

}  // namespace
}  // namespace position::circuitbreaker
