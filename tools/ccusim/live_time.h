// Makes a replayed recording look like a receiver's live output: the time and date fields of its
// sentences are rewritten to a given moment and each checksum is computed again, so that the age
// of a delivered fix can be told from the fix itself.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace position::ccusim {

// Rewrites every sentence of `cycle` (lines ending in CR LF) that carries a UTC time or date:
// RMC (time, date), GGA, GBS, GST (time), GLL (time), ZDA (time, day, month, year). Times are
// written as hhmmss.ss, dates as in the sentence's own form. Other lines stay as they are.
std::string WithTime(std::string_view cycle, std::chrono::system_clock::time_point now);

// The two hexadecimal digits of the NMEA checksum of `body` (the text between "$" and "*").
std::string Checksum(std::string_view body);

}  // namespace position::ccusim
