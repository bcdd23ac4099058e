// The Checkmk local checks of the streams in use: one line per stream under "<<<local>>>",
//   <state> "<service>" <metric>=<value>[;<warn>;<crit>]|... <text>
// for the spool file 60position_local.txt.
#pragma once

#include <string>
#include <vector>

#include "shared/streamstatus/status.h"

namespace position::streamstatus {

// The spool file's name: the leading 60 tells the agent to drop the file once it is older than
// 60 s, so that a killed service (which cannot remove it) goes stale instead of staying OK.
inline constexpr const char* kLocalCheckFile = "60position_local.txt";
inline constexpr const char* kLocalCheckHeader = "<<<local>>>";

// The file's lines at `now`, the header first.
std::vector<std::string> LocalCheckLines(const Status& status, Clock::time_point now);

}  // namespace position::streamstatus
