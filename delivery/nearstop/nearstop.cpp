/*
 * Runs the near-stop loop. Each speed taken off the queue becomes "Stopped" or "Rolling" through
 * DeriveNearStop, is logged at debug level, and is PUT to the destination as a state-determination
 * message. The loop ends when Receive returns nothing, as it does once stop fires.
 */
#include "delivery/nearstop/nearstop.h"

#include <memory>

#include "delivery/nearstop/near_stop_state.h"
#include "delivery/nearstop/state_determination_message.h"
#include "shared/logging/deduplicator.h"
#include "shared/logging/logger.h"

namespace position::nearstop {

void ProcessSpeedMeasurements(const std::string& rsu, const itclient::Destination& destination,
                              speed::SpeedQueue& speedIn, std::stop_token stop) {
  const logging::Entry logger = logging::Root().WithField("sensor", "speedoverground");
  // One sender and one deduplicator serve the whole loop, so repeated failures share the
  // deduplicator's state.
  const itclient::PutSender sender(destination, logger,
                                   std::make_shared<logging::LogDeduplicator>());
  logger.Info("derivednearstop.ProcessSpeedMeasurements started");
  while (auto measurement = speedIn.Receive(stop)) {
    const std::string state = DeriveNearStop(measurement->speed);
    // The record and its text are built only when debug logging is on.
    if (logging::Enabled(logging::Level::Debug)) {
      const logging::Value record = logging::Record{
          {{"Speed", measurement->speed}, {"TimeOfMeasurement", measurement->timeOfMeasurement}}};
      logger.Debugf(
          "derivednearstop.ProcessSpeedMeasurements received speed: %s. Derived "
          "NearStop: %s",
          record.Text().c_str(), state.c_str());
    }
    // The sender logs its own failures and recoveries; the next speed brings the next message.
    (void)sender(BuildStateDeterminationMessage(rsu, *measurement, state), "NearStop");
  }
}

}  // namespace position::nearstop
