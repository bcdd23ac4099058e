// The near-stop task: turns every accepted speed over ground into a near-stop state ("Stopped" or
// "Rolling") and sends it to the IT back end as a state-determination message, one per speed.
#pragma once

#include <stop_token>
#include <string>

#include "position/internal/streams/speed/speed.h"

namespace nearstop {

// Takes the measurements off `speedIn` one by one until `stop` fires (in the service: never).
void ProcessSpeedMeasurements(const std::string& rsu, speed::SpeedQueue& speedIn,
                              std::stop_token stop = {});

}  // namespace nearstop
