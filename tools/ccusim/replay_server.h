// One antenna port of the simulated control unit: a TCP listener on 127.0.0.1 that replays the
// recording to each client on a thread of its own, from the top, a fix cycle at a time.
#pragma once

#include <cstdint>
#include <string>

#include "tools/ccusim/options.h"
#include "tools/ccusim/recording.h"

namespace ccusim {

// Binds and listens; returns the listening socket, or -1 with the reason in `error`. `port` is
// updated to the bound port (useful when 0 was asked for).
int Listen(std::uint16_t& port, std::string& error);

// Accepts clients forever on `listener` and serves each one on a detached thread. `recording`
// and `options` must outlive the process's run.
void AcceptClients(int listener, const std::string& antenna, const Recording& recording,
                   const Options& options);

}  // namespace ccusim
