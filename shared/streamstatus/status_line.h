// The one-line summary for systemd's STATUS=, which `systemctl status` shows, e.g.
//   2 antennas, fix 0.4 s old, IT ok, AMQP ok, speed 0.5 s old
// with only the parts of the streams in use.
#pragma once

#include <string>

#include "shared/streamstatus/status.h"

namespace position::streamstatus {

std::string StatusLine(const Status& status, Clock::time_point now);

}  // namespace position::streamstatus
