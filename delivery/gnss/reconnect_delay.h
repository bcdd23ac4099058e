// When the position publisher sets up its AMQP connection again after a failed attempt: a base
// interval with random jitter, so that a fleet does not dial a restarted broker in step, doubled
// after each refused login up to a cap, so that a wrong password does not knock all day long.
#pragma once

#include <chrono>
#include <functional>

namespace position::gnss {

struct ReconnectSettings {
  std::chrono::nanoseconds interval = std::chrono::seconds(10);
  // Each pause is its nominal length times a random factor in [1 - jitter, 1 + jitter).
  double jitter = 0.2;
  // Refused logins double the nominal pause, up to this (an interval above it is kept as it is).
  std::chrono::nanoseconds refusedLoginCap = std::chrono::minutes(5);
  // The clock and the random source (uniform in [0, 1)); empty: the steady clock and a generator
  // seeded from the system's entropy.
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<double()> random;
};

// The pause after an attempt that followed `refusedLogins` refused logins in a row, for a random
// draw in [0, 1).
std::chrono::nanoseconds ReconnectDelay(const ReconnectSettings& settings, int refusedLogins,
                                        double draw);

}  // namespace position::gnss
