#include "delivery/gnss/reconnect_delay.h"

#include <algorithm>

namespace position::gnss {

std::chrono::nanoseconds ReconnectDelay(const ReconnectSettings& settings, int refusedLogins,
                                        double draw) {
  std::chrono::nanoseconds nominal = settings.interval;
  for (int i = 0; i < refusedLogins && nominal < settings.refusedLoginCap; ++i) {
    nominal = std::min(nominal * 2, settings.refusedLoginCap);
  }
  const double factor = 1 + settings.jitter * (2 * std::clamp(draw, 0.0, 1.0) - 1);
  return std::chrono::nanoseconds(
      static_cast<std::chrono::nanoseconds::rep>(static_cast<double>(nominal.count()) * factor));
}

}  // namespace position::gnss
