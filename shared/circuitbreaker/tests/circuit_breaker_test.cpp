#include "shared/circuitbreaker/circuit_breaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "shared/circuitbreaker/tests/fake_clock.h"

namespace position::circuitbreaker {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;

// One step of a script run against a breaker: a request that succeeds or fails, or time passing.
enum class Op { Succeed, Fail, Wait };
// What became of a request.
enum class Outcome { Ran, RefusedOpen, None };

struct Step {
  Op op;
  int times = 1;
  std::chrono::milliseconds wait{0};
  Outcome expect = Outcome::Ran;
};

Step Ok(int times = 1, Outcome expect = Outcome::Ran) { return {Op::Succeed, times, {}, expect}; }
Step Fail(int times = 1, Outcome expect = Outcome::Ran) { return {Op::Fail, times, {}, expect}; }
Step Wait(std::chrono::milliseconds d) { return {Op::Wait, 1, d, Outcome::None}; }

struct Case {
  std::string name;
  std::chrono::milliseconds interval{0};
  std::chrono::milliseconds timeout{0};
  std::uint32_t maxRequests = 5;
  std::vector<Step> steps;
  State finalState;
  std::vector<std::string> transitions = {};  // "from>to", in order
};

std::string Transition(State from, State to) { return StateName(from) + ">" + StateName(to); }

class Fixture {
 public:
  explicit Fixture(const Case& c)
      : breaker_(Settings{.name = "GNSS1",
                          .maxRequests = c.maxRequests,
                          .interval = c.interval,
                          .timeout = c.timeout,
                          .onStateChange =
                              [this](const std::string& name, State from, State to) {
                                EXPECT_EQ(name, "GNSS1");
                                transitions_.push_back(Transition(from, to));
                              },
                          .now = clock_.Func()}) {}

  void Run(const Step& step, const std::string& where) {
    if (step.op == Op::Wait) {
      clock_.Advance(step.wait);
      return;
    }
    for (int i = 0; i < step.times; ++i) {
      bool ran = false;
      errors::Result<void> r = breaker_.Execute([&]() -> errors::Result<void> {
        ran = true;
        if (step.op == Op::Fail) return errors::Error("peer down");
        return {};
      });
      SCOPED_TRACE(where + " request " + std::to_string(i + 1));
      if (step.expect == Outcome::Ran) {
        EXPECT_TRUE(ran);
        EXPECT_EQ(r.has_value(), step.op == Op::Succeed);
        if (!r) {
          EXPECT_EQ(r.error().Text(), "peer down");
        }
      } else {
        EXPECT_FALSE(ran);
        ASSERT_FALSE(r);
        EXPECT_TRUE(IsOpenStateError(r.error()));
        EXPECT_EQ(r.error().Text(), "circuit breaker is open");
      }
    }
  }

  FakeClock clock_;
  std::vector<std::string> transitions_;
  CircuitBreaker breaker_;
};

TEST(CircuitBreaker, StateMachineTable) {
  const auto O = Outcome::RefusedOpen;
  const std::vector<Case> cases = {
      {.name = "five failures in a row keep it closed",
       .interval = 60s,
       .steps = {Fail(5)},
       .finalState = State::Closed},
      {.name = "the sixth failure in a row opens it",
       .interval = 60s,
       .steps = {Fail(6)},
       .finalState = State::Open,
       .transitions = {"closed>open"}},
      {.name = "a success in between resets the run",
       .interval = 60s,
       .steps = {Fail(5), Ok(), Fail(5)},
       .finalState = State::Closed},
      {.name = "open refuses without running, for the default 60 s",
       .interval = 60s,
       .steps = {Fail(6), Fail(3, O), Wait(59'999ms), Ok(1, O)},
       .finalState = State::Open,
       .transitions = {"closed>open"}},
      {.name = "after the open time the next request runs half-open",
       .interval = 60s,
       .steps = {Fail(6), Wait(60s), Ok()},
       .finalState = State::HalfOpen,
       .transitions = {"closed>open", "open>half-open"}},
      {.name = "a failure while half-open opens it again for another open time",
       .interval = 60s,
       .steps = {Fail(6), Wait(60s), Ok(4), Fail(), Wait(59s), Ok(1, O), Wait(1s), Ok()},
       .finalState = State::HalfOpen,
       .transitions = {"closed>open", "open>half-open", "half-open>open", "open>half-open"}},
      {.name = "five successes in a row while half-open close it, with counts cleared",
       .interval = 60s,
       .steps = {Fail(6), Wait(60s), Ok(5), Fail(5)},
       .finalState = State::Closed,
       .transitions = {"closed>open", "open>half-open", "half-open>closed"}},
      {.name = "the counts are cleared each time the interval runs out",
       .interval = 60s,
       .steps = {Fail(5), Wait(60s), Fail(5), Wait(59s), Fail()},
       .finalState = State::Open,
       .transitions = {"closed>open"}},
      {.name = "the interval restarts when the breaker closes",
       .interval = 60s,
       .steps = {Fail(6), Wait(60s), Wait(30s), Ok(5), Fail(5), Wait(59s), Fail()},
       .finalState = State::Open,
       .transitions = {"closed>open", "open>half-open", "half-open>closed", "closed>open"}},
      {.name = "no interval: counts are never cleared while closed",
       .steps = {Fail(5), Wait(24h), Fail()},
       .finalState = State::Open,
       .transitions = {"closed>open"}},
      {.name = "a given open time replaces the default",
       .interval = 60s,
       .timeout = 2s,
       .steps = {Fail(6), Wait(1999ms), Ok(1, O), Wait(1ms), Ok()},
       .finalState = State::HalfOpen,
       .transitions = {"closed>open", "open>half-open"}},
      {.name = "a half-open limit of zero means one",
       .interval = 60s,
       .maxRequests = 0,
       .steps = {Fail(6), Wait(60s), Ok()},
       .finalState = State::Closed,
       .transitions = {"closed>open", "open>half-open", "half-open>closed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c);
    for (std::size_t i = 0; i < c.steps.size(); ++i) f.Run(c.steps[i], "step " + std::to_string(i));
    EXPECT_EQ(StateName(f.breaker_.GetState()), StateName(c.finalState));
    EXPECT_EQ(f.transitions_, c.transitions);
  }
}

errors::Result<void> Failure() { return errors::Error("peer down"); }
errors::Result<void> Success() { return {}; }

struct Recorder {
  std::vector<std::string> transitions;
  auto Func() {
    return [this](const std::string&, State from, State to) {
      transitions.push_back(Transition(from, to));
    };
  }
};

Settings Standard(FakeClock& clock, Recorder& rec) {
  return Settings{.name = "GNSS1",
                  .maxRequests = 5,
                  .interval = 60s,
                  .onStateChange = rec.Func(),
                  .now = clock.Func()};
}

void Repeat(CircuitBreaker& cb, int n, errors::Result<void> (*fn)()) {
  for (int i = 0; i < n; ++i) (void)cb.Execute(fn);
}

TEST(CircuitBreaker, RequestEndingInALaterIntervalIsNotCounted) {
  FakeClock clock;
  Recorder rec;
  CircuitBreaker cb(Standard(clock, rec));
  Repeat(cb, 5, Failure);
  (void)cb.Execute([&]() -> errors::Result<void> {
    clock.Advance(60s);  // the interval runs out while this request is under way
    return errors::Error("slow failure");
  });
  // Counted, it would make six in a row in the new interval with the next five.
  Repeat(cb, 5, Failure);
  EXPECT_EQ(cb.GetState(), State::Closed);
  EXPECT_EQ(cb.GetCounts().consecutiveFailures, 5u);
  Repeat(cb, 1, Failure);
  EXPECT_EQ(cb.GetState(), State::Open);
}

TEST(CircuitBreaker, RequestStartedBeforeATripIsNotCountedAfterIt) {
  FakeClock clock;
  Recorder rec;
  CircuitBreaker cb(Standard(clock, rec));
  (void)cb.Execute([&]() -> errors::Result<void> {
    Repeat(cb, 6, Failure);  // other requests trip the breaker meanwhile
    clock.Advance(60s);
    Repeat(cb, 1, Success);  // and the first trial after the open time succeeds
    return {};
  });
  EXPECT_EQ(cb.GetState(), State::HalfOpen);
  EXPECT_EQ(cb.GetCounts().consecutiveSuccesses, 1u);
  EXPECT_EQ(cb.GetCounts().requests, 1u);
}

TEST(CircuitBreaker, HalfOpenLetsOnlyTheLimitThrough) {
  FakeClock clock;
  Recorder rec;
  CircuitBreaker cb(Standard(clock, rec));
  Repeat(cb, 6, Failure);
  clock.Advance(60s);
  // Requests still under way count against the limit: nest them so that six are in flight.
  std::vector<std::string> outcomes;
  std::function<errors::Result<void>(int)> nest = [&](int depth) -> errors::Result<void> {
    if (depth == 6) return {};
    errors::Result<void> r = cb.Execute([&] { return nest(depth + 1); });
    outcomes.push_back(r ? "ok" : r.error().Text());
    return {};
  };
  (void)nest(0);
  // Innermost first: the sixth was refused, the five others ran and succeeded.
  EXPECT_EQ(outcomes,
            (std::vector<std::string>{"too many requests", "ok", "ok", "ok", "ok", "ok"}));
  EXPECT_EQ(cb.GetState(), State::Closed);
}

TEST(CircuitBreaker, TooManyRequestsIsNotTheOpenStateRefusal) {
  FakeClock clock;
  Recorder rec;
  CircuitBreaker cb(Standard(clock, rec));
  Repeat(cb, 6, Failure);
  errors::Result<void> open = cb.Execute(Success);
  ASSERT_FALSE(open);
  EXPECT_TRUE(IsOpenStateError(open.error()));
  EXPECT_FALSE(IsTooManyRequestsError(open.error()));
  EXPECT_FALSE(IsOpenStateError(errors::Error("circuit breaker is open")));
}

TEST(CircuitBreaker, CustomSuccessRuleDecidesWhatCounts) {
  FakeClock clock;
  Recorder rec;
  Settings s = Standard(clock, rec);
  // A request that ends when its peer closes the stream still counts as a success.
  s.isSuccessful = [](const errors::Error* err) {
    return err == nullptr || err->Kind() == errors::Kind::kEndOfStream;
  };
  CircuitBreaker cb(std::move(s));
  auto worked = []() -> errors::Result<void> {
    return errors::Error("ended", errors::Kind::kEndOfStream);
  };
  for (int i = 0; i < 20; ++i) {
    errors::Result<void> r = cb.Execute(worked);
    ASSERT_FALSE(r);  // the error itself is passed on unchanged
    EXPECT_EQ(r.error().Text(), "ended");
  }
  EXPECT_EQ(cb.GetState(), State::Closed);
  EXPECT_EQ(cb.GetCounts().totalSuccesses, 20u);
  // After a trip, such a request closes a half-open breaker like any success.
  Repeat(cb, 6, Failure);
  clock.Advance(60s);
  for (int i = 0; i < 5; ++i) (void)cb.Execute(worked);
  EXPECT_EQ(cb.GetState(), State::Closed);
}

TEST(CircuitBreaker, ConclusiveSuccessClosesAHalfOpenBreakerAtOnce) {
  FakeClock clock;
  Recorder rec;
  Settings s = Standard(clock, rec);
  // A held connection that the peer ended is conclusive; one that ran out of time succeeded too.
  s.isConclusive = [](const errors::Error* err) {
    return err != nullptr && err->Kind() == errors::Kind::kEndOfStream;
  };
  s.isSuccessful = [](const errors::Error* err) {
    return err == nullptr || err->Kind() == errors::Kind::kEndOfStream ||
           err->Kind() == errors::Kind::kDeadlineExceeded;
  };
  CircuitBreaker cb(std::move(s));
  auto longRun = []() -> errors::Result<void> {
    return errors::Error("ended", errors::Kind::kEndOfStream);
  };
  auto shortRun = []() -> errors::Result<void> {
    return errors::Error("ended", errors::Kind::kDeadlineExceeded);
  };

  // While closed it counts as one success, nothing more.
  Repeat(cb, 5, Failure);
  (void)cb.Execute(longRun);
  EXPECT_EQ(cb.GetCounts().consecutiveSuccesses, 1u);
  EXPECT_EQ(cb.GetState(), State::Closed);

  // Half-open: an ordinary success is one of five, a conclusive one closes the breaker.
  Repeat(cb, 6, Failure);
  clock.Advance(60s);
  (void)cb.Execute(shortRun);
  EXPECT_EQ(cb.GetState(), State::HalfOpen);
  (void)cb.Execute(longRun);
  EXPECT_EQ(cb.GetState(), State::Closed);
  EXPECT_EQ(rec.transitions,
            (std::vector<std::string>{"closed>open", "open>half-open", "half-open>closed"}));

  // Closed again, a single failure does not open it; the closed breaker's rule (six) holds.
  Repeat(cb, 5, Failure);
  EXPECT_EQ(cb.GetState(), State::Closed);
  Repeat(cb, 1, Failure);
  EXPECT_EQ(cb.GetState(), State::Open);

  // A failure is never conclusive, whatever the rule says.
  Settings t = Standard(clock, rec);
  t.isConclusive = [](const errors::Error*) { return true; };
  CircuitBreaker other(std::move(t));
  Repeat(other, 6, Failure);
  clock.Advance(60s);
  Repeat(other, 1, Failure);
  EXPECT_EQ(other.GetState(), State::Open);
}

TEST(CircuitBreaker, CustomTripRule) {
  FakeClock clock;
  Recorder rec;
  Settings s = Standard(clock, rec);
  s.readyToTrip = [](const Counts& c) { return c.totalFailures >= 2; };
  CircuitBreaker cb(std::move(s));
  Repeat(cb, 1, Failure);
  Repeat(cb, 3, Success);
  EXPECT_EQ(cb.GetState(), State::Closed);
  Repeat(cb, 1, Failure);
  EXPECT_EQ(cb.GetState(), State::Open);
}

TEST(CircuitBreaker, ExceptionCountsAsFailureAndPassesOn) {
  FakeClock clock;
  Recorder rec;
  CircuitBreaker cb(Standard(clock, rec));
  for (int i = 0; i < 6; ++i) {
    EXPECT_THROW((void)cb.Execute([]() -> errors::Result<void> { throw std::runtime_error("x"); }),
                 std::runtime_error);
  }
  EXPECT_EQ(cb.GetState(), State::Open);
}

TEST(CircuitBreaker, ValuesPassThrough) {
  CircuitBreaker cb(Settings{.name = "n"});  // default clock and rules
  errors::Result<int> r = cb.Execute([]() -> errors::Result<int> { return 42; });
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 42);
  for (int i = 0; i < 6; ++i)
    (void)cb.Execute([]() -> errors::Result<int> { return errors::Error("e"); });
  EXPECT_EQ(cb.GetState(), State::Open);
  EXPECT_EQ(cb.Name(), "n");
}

TEST(CircuitBreaker, QueryingTheStateReportsADueChange) {
  FakeClock clock;
  Recorder rec;
  CircuitBreaker cb(Standard(clock, rec));
  Repeat(cb, 6, Failure);
  clock.Advance(60s);
  EXPECT_EQ(cb.GetState(), State::HalfOpen);
  EXPECT_EQ(rec.transitions, (std::vector<std::string>{"closed>open", "open>half-open"}));
}

// How long a breaker that has just opened stays open, read off the fake clock in 1 ms steps.
std::chrono::milliseconds TimeOpen(CircuitBreaker& cb, FakeClock& clock) {
  std::chrono::milliseconds open{0};
  while (cb.GetState() == State::Open && open < 1h) {
    clock.Advance(1ms);
    open += 1ms;
  }
  return open;
}

void Trip(CircuitBreaker& cb) {
  for (int i = 0; i < 6; ++i) {
    (void)cb.Execute([]() -> errors::Result<void> { return errors::Error("peer down"); });
  }
  ASSERT_EQ(cb.GetState(), State::Open);
}

// The open time loses the drawn part of the spread: timeout * (1 - spread * draw), never more than
// the timeout and never less than (1 - spread) of it.
TEST(CircuitBreaker, SpreadOpenTimeIsTheDrawnFractionOfTheTimeout) {
  struct SpreadCase {
    double spread;
    double draw;
    std::chrono::milliseconds timeout;  // 0: the default 60 s
    std::chrono::milliseconds want;
  };
  const SpreadCase cases[] = {
      {0.2, 0.0, 0ms, 60s},        // the top of the range: today's open time
      {0.2, 0.5, 0ms, 54s},        //
      {0.2, 0.25, 0ms, 57s},       //
      {0.2, 0.999, 0ms, 48012ms},  // the bottom of the range
      {0.2, 1.0, 0ms, 48s},        // a draw out of range is held to it
      {0.2, 7.0, 0ms, 48s},        //
      {0.2, -3.0, 0ms, 60s},       //
      {0.2, std::nan(""), 0ms, 60s},
      {0.2, 0.5, 10s, 9s},  // a configured timeout is spread the same way
      {1.0, 0.5, 0ms, 30s},
      {4.0, 0.5, 0ms, 30s},  // a spread above 1 counts as 1
      {0.0, 0.5, 0ms, 60s},  // no spread: the timeout
      {-0.5, 0.5, 0ms, 60s},
      {std::nan(""), 0.5, 0ms, 60s},
  };
  for (const auto& c : cases) {
    FakeClock clock;
    CircuitBreaker cb(Settings{.timeout = c.timeout,
                               .openTimeSpread = c.spread,
                               .random = [&c] { return c.draw; },
                               .now = clock.Func()});
    Trip(cb);
    EXPECT_EQ(TimeOpen(cb, clock), c.want) << "spread " << c.spread << ", draw " << c.draw;
  }
}

// Each opening draws afresh, the one after a failed trial included; without a spread the random
// source is never asked.
TEST(CircuitBreaker, EachOpeningDrawsItsOwnOpenTime) {
  FakeClock clock;
  std::vector<double> draws{0.5, 0.0, 1.0};
  std::size_t asked = 0;
  CircuitBreaker cb(Settings{
      .openTimeSpread = 0.2, .random = [&] { return draws.at(asked++); }, .now = clock.Func()});
  EXPECT_EQ(asked, 0u);
  Trip(cb);
  EXPECT_EQ(TimeOpen(cb, clock), 54s);
  (void)cb.Execute([]() -> errors::Result<void> { return errors::Error("still down"); });
  EXPECT_EQ(TimeOpen(cb, clock), 60s);
  (void)cb.Execute([]() -> errors::Result<void> { return errors::Error("still down"); });
  EXPECT_EQ(TimeOpen(cb, clock), 48s);
  EXPECT_EQ(asked, 3u);

  std::size_t unspreadAsked = 0;
  CircuitBreaker unspread(Settings{.random =
                                       [&] {
                                         ++unspreadAsked;
                                         return 0.5;
                                       },
                                   .now = clock.Func()});
  Trip(unspread);
  EXPECT_EQ(TimeOpen(unspread, clock), 60s);
  EXPECT_EQ(unspreadAsked, 0u);
}

// Breakers of a fleet that open in the same instant, with their own entropy-seeded sources: each
// turns half-open within 48 to 60 s, and they do not all turn at once.
TEST(CircuitBreaker, BreakersOpenedTogetherTurnHalfOpenApart) {
  FakeClock clock;
  std::vector<std::unique_ptr<CircuitBreaker>> fleet;
  for (int i = 0; i < 20; ++i) {
    fleet.push_back(
        std::make_unique<CircuitBreaker>(Settings{.openTimeSpread = 0.2, .now = clock.Func()}));
    Trip(*fleet.back());
  }
  // The moment each one leaves the open state, on the clock they share.
  std::set<std::chrono::milliseconds::rep> turned;
  for (std::chrono::milliseconds t{0}; t <= 61s; t += 1ms) {
    for (auto& cb : fleet) {
      if (cb && cb->GetState() != State::Open) {
        EXPECT_GE(t, 48s);
        EXPECT_LE(t, 60s);
        turned.insert(t.count());
        cb.reset();
      }
    }
    clock.Advance(1ms);
  }
  EXPECT_EQ(std::count(fleet.begin(), fleet.end(), nullptr), 20);
  EXPECT_GT(turned.size(), 1u);
}

TEST(CircuitBreaker, StateNames) {
  EXPECT_EQ(StateName(State::Closed), "closed");
  EXPECT_EQ(StateName(State::HalfOpen), "half-open");
  EXPECT_EQ(StateName(State::Open), "open");
  EXPECT_EQ(StateName(static_cast<State>(7)), "unknown state: 7");
  EXPECT_EQ(static_cast<int>(State::Closed), 0);
  EXPECT_EQ(static_cast<int>(State::HalfOpen), 1);
  EXPECT_EQ(static_cast<int>(State::Open), 2);
}

}  // namespace
}  // namespace position::circuitbreaker
