/*
 * Turns ccusim's command line into Options and provides the usage text. ParseOptions walks the
 * arguments once, left to right: flags set a field, value options consume the next argument, and
 * the first error or help request returns at once, so later arguments are never seen. The fail
 * lambda is the single way an error is recorded. Usage describes every option that ParseOptions
 * accepts.
 */
#include "tools/ccusim/options.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace position::ccusim {
namespace {

// from_chars rejects a sign, spaces and empty text, and the whole text must be consumed. Example:
// "8006x" and "70000" fail, and "0" passes.
bool ParsePort(const std::string& text, std::uint16_t& port) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

// from_chars accepts forms like "0.5" or "1e2". Infinity and NaN are rejected by isfinite, so only
// values in (0, 1000] pass.
bool ParseRate(const std::string& text, double& rate) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) ||
      value <= 0 || value > 1000) {
    return false;
  }
  rate = value;
  return true;
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& args,
                           const std::string& defaultRecording) {
  ParsedOptions parsed;
  parsed.options.recording = defaultRecording;
  // Records the error and returns a copy of parsed, so each failure site is a single return.
  const auto fail = [&parsed](std::string error) {
    parsed.kind = ParsedOptions::Kind::Error;
    parsed.error = std::move(error);
    return parsed;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Help wins only if it comes before any bad argument: "--bogus -h" gives an error.
    if (arg == "-h" || arg == "--help") {
      parsed.kind = ParsedOptions::Kind::Help;
      return parsed;
    }
    if (arg == "--no-loop") {
      parsed.options.loop = false;
      continue;
    }
    if (arg == "--live") {
      parsed.options.live = true;
      continue;
    }
    const bool takesValue = arg == "--file" || arg == "--gnss1-port" || arg == "--gnss2-port" ||
                            arg == "--rate" || arg == "--misbehave";
    if (!takesValue) return fail("unknown option: " + arg);
    // An option given as the last argument has no value and fails.
    if (i + 1 == args.size()) return fail("option needs a value: " + arg);
    // The next argument is taken as the value even when it looks like an option: "--file --live"
    // sets the recording to "--live".
    const std::string& value = args[++i];
    if (arg == "--file") {
      // If an option is repeated, the last value wins.
      parsed.options.recording = value;
    } else if (arg == "--gnss1-port") {
      if (!ParsePort(value, parsed.options.gnss1Port)) return fail("bad port: " + value);
    } else if (arg == "--gnss2-port") {
      if (!ParsePort(value, parsed.options.gnss2Port)) return fail("bad port: " + value);
    } else if (arg == "--misbehave") {
      const std::optional<Misbehaviour> misbehaviour = ParseMisbehaviour(value);
      if (!misbehaviour) return fail("bad misbehaviour: " + value);
      parsed.options.misbehaviour = *misbehaviour;
    } else if (!ParseRate(value, parsed.options.rate)) {
      return fail("bad rate (fixes per second, above 0 and at most 1000): " + value);
    }
  }
  return parsed;
}

std::string Usage(const std::string& program) {
  return "Usage: " + program +
         " [options]\n"
         "A simulated control unit (CCU): replays an NMEA recording to every client that "
         "connects,\n"
         "on 127.0.0.1, one port per GNSS antenna. Ends on SIGINT or SIGTERM.\n"
         "\n"
         "  --file PATH        the recording, one NMEA sentence per line (default: the project's)\n"
         "  --gnss1-port N     port of antenna GNSS1 (default 8006; 0 = any free port)\n"
         "  --gnss2-port N     port of antenna GNSS2 (default 8007; 0 = any free port)\n"
         "  --rate R           fixes per second: pause 1/R s after each GGA sentence (default 1)\n"
         "  --no-loop          close the connection at the end of the recording\n"
         "  --live             rewrite the time and date of each fix to the moment it is sent\n"
         "                     (checksums recomputed), so a receiver can tell a fix's age\n"
         "  --misbehave MODE   serve every client badly instead of replaying: stall (connect,\n"
         "                     send nothing), garbage (random byte bursts), no-dollar (endless\n"
         "                     text without \"$\"), half (half a sentence, then close), none\n"
         "  -h, --help         this text\n";
}

}  // namespace position::ccusim
