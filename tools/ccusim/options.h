// The command line of ccusim: which recording to replay, on which ports and how fast, or how to
// misbehave instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/ccusim/misbehaviour.h"

namespace position::ccusim {

struct Options {
  std::string recording;           // NMEA text file, one sentence per line
  std::uint16_t gnss1Port = 8006;  // 0 picks a free port (printed at start)
  std::uint16_t gnss2Port = 8007;
  double rate = 1.0;  // fixes per second: the pause after each GGA sentence is 1/rate s
  bool loop = true;   // start again at the top when the recording ends
  bool live = false;  // time and date fields rewritten to the moment of sending
  Misbehaviour misbehaviour = Misbehaviour::None;  // how every client is served instead
};

struct ParsedOptions {
  enum class Kind { Run, Help, Error } kind = Kind::Run;
  Options options;
  std::string error;
};

ParsedOptions ParseOptions(const std::vector<std::string>& args,
                           const std::string& defaultRecording);
std::string Usage(const std::string& program);

}  // namespace position::ccusim
