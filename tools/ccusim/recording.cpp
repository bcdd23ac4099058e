#include "tools/ccusim/recording.h"

#include <fstream>
#include <sstream>
#include <string_view>

namespace position::ccusim {
namespace {

// "$GPGGA,...", "$GNGGA,...": any talker.
bool IsGGA(std::string_view line) {
  return line.size() >= 7 && line[0] == '$' && line.substr(3, 4) == "GGA,";
}

}  // namespace

Recording CutIntoCycles(const std::string& text) {
  Recording recording;
  std::string cycle;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    if (line.empty()) continue;
    cycle.append(line).append("\r\n");
    if (IsGGA(line)) {
      recording.cycles.push_back(std::move(cycle));
      cycle.clear();
    }
  }
  if (!cycle.empty()) recording.cycles.push_back(std::move(cycle));
  return recording;
}

std::optional<Recording> LoadRecording(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  Recording recording = CutIntoCycles(text.str());
  if (recording.cycles.empty()) {
    error = path + " holds no sentence";
    return std::nullopt;
  }
  return recording;
}

}  // namespace position::ccusim
