// Floating-point numbers and durations as log texts: the default text form and the JSON form.
// std::to_chars gives the shortest exact digits and never depends on the locale.
#pragma once

#include <chrono>
#include <string>

namespace position::logging {

// Shortest digits that read back to the same number; exponent form (1e+06, 1.5e-05) when the
// decimal exponent is below -4 or at least 6; NaN, +Inf, -Inf.
void AppendFloatText(std::string& out, double d);
void AppendFloatText(std::string& out, float f);

// The JSON number form of jsonenc::AppendFloat, large whole values with all their exact digits;
// NaN and the infinities, which JSON has no number for, as the strings "NaN", "+Inf", "-Inf".
void AppendFloatJson(std::string& out, double d);
void AppendFloatJson(std::string& out, float f);

// "1h2m3.5s", "1m0s", "1.5s", "250ms", "1.5µs", "12ns", "0s", with a leading minus when negative.
void AppendDurationText(std::string& out, std::chrono::nanoseconds d);

}  // namespace position::logging
