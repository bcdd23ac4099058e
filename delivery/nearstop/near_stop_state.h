// The near-stop state of the train from one speed over ground: "Stopped" at or below the
// threshold, "Rolling" above it and for a speed that is not a number. No window, no hysteresis.
#pragma once

#include <string>

namespace position::nearstop {

// In the unit the TCMS reports the speed in.
inline constexpr double kNearStopThreshold = 5.0;

std::string DeriveNearStop(double speed);

}  // namespace position::nearstop
