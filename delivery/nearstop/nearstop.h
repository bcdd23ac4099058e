// The near-stop task: turns every accepted speed over ground into a near-stop state ("Stopped" or
// "Rolling") and sends it to the IT back end as a state-determination message, one per speed.
#pragma once

#include <stop_token>
#include <string>

#include "shared/itclient/put_sender.h"
#include "shared/speed/speed.h"

namespace position::nearstop {

// Takes the measurements off `speedIn` one by one until `stop` fires and sends each state to
// `destination`.
void ProcessSpeedMeasurements(const std::string& rsu, const itclient::Destination& destination,
                              speed::SpeedQueue& speedIn, std::stop_token stop = {});

}  // namespace position::nearstop
