// JSON number texts: integers in decimal; floating-point values in the shortest form that reads
// back to the same value, plain decimal for magnitudes from 1e-6 to below 1e21 (and zero), exponent
// form with a signed exponent without leading zeros otherwise (1e-7, 1.5e+21). Message bodies and
// log records both go through here.
#pragma once

#include <cstdint>
#include <string>

namespace position::jsonenc {

// How a whole number written in plain decimal is written where not every integer has a
// floating-point value (from 2^53 for double, 2^24 for float, up to 1e21): its shortest round-trip
// digits followed by zeros (999999999999999900000, as JavaScript writes it), or every digit of its
// exact binary value (999999999999999868928). Both read back to the same number; message bodies
// have always had the first, log records the second.
enum class LargeWholeDigits { kShortest, kExact };

void AppendInt(std::string& out, std::int64_t v);
// `v` must be finite: JSON has no text for NaN or an infinity.
void AppendFloat(std::string& out, double v, LargeWholeDigits large = LargeWholeDigits::kShortest);
// A single-precision value with its own shortest digits (0.1f is 0.1, not 0.10000000149011612).
void AppendFloat(std::string& out, float v, LargeWholeDigits large = LargeWholeDigits::kShortest);

}  // namespace position::jsonenc
