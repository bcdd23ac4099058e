// The three states of a circuit breaker and their names as the log writes them.
#pragma once

#include <string>

namespace position::circuitbreaker {

enum class State { Closed = 0, HalfOpen = 1, Open = 2 };

// "closed", "half-open", "open"; any other value "unknown state: <number>".
std::string StateName(State state);

}  // namespace position::circuitbreaker
