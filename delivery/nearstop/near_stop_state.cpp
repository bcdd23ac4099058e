#include "delivery/nearstop/near_stop_state.h"

namespace position::nearstop {

std::string DeriveNearStop(double speed) {
  // A comparison with NaN is false, so a speed that is not a number counts as rolling.
  return speed <= kNearStopThreshold ? "Stopped" : "Rolling";
}

}  // namespace position::nearstop
