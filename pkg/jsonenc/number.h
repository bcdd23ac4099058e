// JSON number texts: integers in decimal; floating-point values in the shortest form that reads
// back to the same value, plain decimal for magnitudes from 1e-6 to below 1e21 (and zero), exponent
// form with a signed exponent without leading zeros otherwise (1e-7, 1.5e+21).
#pragma once

#include <cstdint>
#include <string>

namespace jsonenc {

void AppendInt(std::string& out, std::int64_t v);
// `v` must be finite: JSON has no text for NaN or an infinity.
void AppendFloat(std::string& out, double v);

}  // namespace jsonenc
