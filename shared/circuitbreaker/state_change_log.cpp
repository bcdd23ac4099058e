/*
 * Writes a breaker's change of state to the given logger: always a trace line naming both states,
 * plus one debug line when the change opens, half-opens or closes the breaker.
 */
#include "shared/circuitbreaker/state_change_log.h"

namespace position::circuitbreaker {

void LogStateChange(const logging::Entry& logger, const std::string& name, State from, State to) {
  logger.Logf(logging::Level::Trace,
              "Current %s circuit breaker state: %s, previous circuit breaker state: %s",
              name.c_str(), StateName(to).c_str(), StateName(from).c_str());
  // Both a trip while closed and a failed trial while half-open count as opening.
  if ((from == State::Closed || from == State::HalfOpen) && to == State::Open) {
    logger.Debugf("%s circuit breaker has been opened, backing off", name.c_str());
  } else if (from == State::Open && to == State::HalfOpen) {
    logger.Debugf("%s circuit breaker has been half-opened, attempting to send", name.c_str());
  } else if ((from == State::HalfOpen || from == State::Open) && to == State::Closed) {
    logger.Debugf("%s circuit breaker has been closed, resuming sending", name.c_str());
  }
}

}  // namespace position::circuitbreaker
