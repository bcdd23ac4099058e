// SpeedOverGroundMeasurement: one speed over ground that the TCMS client accepted, and when. The
// TCMS client puts these on the speed queue; the near-stop derivation takes them off.
#pragma once

#include <chrono>

#include "shared/channel/channel.h"

namespace position::speed {

struct SpeedOverGroundMeasurement {
  double speed = 0;  // as the TCMS reports it, in its unit
  std::chrono::system_clock::time_point timeOfMeasurement;
};

using SpeedQueue = channel::Channel<SpeedOverGroundMeasurement>;

inline constexpr std::size_t kSpeedQueueCapacity = 10;

}  // namespace position::speed
