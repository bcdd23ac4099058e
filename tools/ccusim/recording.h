// An NMEA recording cut into fix cycles: every cycle ends with a GGA sentence, the last sentence a
// receiver sends for one fix, so a replay can pause between fixes as a real receiver does.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace position::ccusim {

struct Recording {
  std::vector<std::string> cycles;  // the bytes of each cycle, every line ending in CR LF
};

// Reads `path`; nothing when it cannot be read or holds no line (the reason goes to `error`).
std::optional<Recording> LoadRecording(const std::string& path, std::string& error);

// Cuts text into cycles; a tail after the last GGA becomes a cycle of its own.
Recording CutIntoCycles(const std::string& text);

}  // namespace position::ccusim
