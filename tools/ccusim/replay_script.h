// What one antenna port of the simulated control unit plays to each client: the recording from the
// top, a fix cycle at a time with the pause of the rate after each, or a way of misbehaving.
#pragma once

#include "testsupport/fakeccu/fake_ccu.h"
#include "tools/ccusim/options.h"
#include "tools/ccusim/recording.h"

namespace position::ccusim {

// The script for every client of a port, as the options ask: the replay (looping, or closing the
// connection at the end of the recording with --no-loop) or the misbehaviour.
fakeccu::Script ScriptFor(const Recording& recording, const Options& options);

}  // namespace position::ccusim
