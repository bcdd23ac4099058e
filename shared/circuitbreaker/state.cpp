/*
 * Turns a breaker state into the name the log writes.
 */
#include "shared/circuitbreaker/state.h"

#include "shared/stringutil/sprintf.h"

namespace position::circuitbreaker {

std::string StateName(State state) {
  switch (state) {
    case State::Closed:
      return "closed";
    case State::HalfOpen:
      return "half-open";
    case State::Open:
      return "open";
  }
  // Reached only by a value cast outside the three enumerators, e.g. 7 gives "unknown state: 7".
  return stringutil::Sprintf("unknown state: %d", static_cast<int>(state));
}

}  // namespace position::circuitbreaker
