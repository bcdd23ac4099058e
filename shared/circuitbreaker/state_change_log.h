// The log lines of a breaker's change of state, as the antenna clients and the GNSS flow write them
// from their state-change callbacks.
#pragma once

#include <string>

#include "shared/circuitbreaker/state.h"
#include "shared/logging/logger.h"

namespace position::circuitbreaker {

// A trace line with both states, then a debug line for opening, half-opening and closing.
void LogStateChange(const logging::Entry& logger, const std::string& name, State from, State to);

}  // namespace position::circuitbreaker
