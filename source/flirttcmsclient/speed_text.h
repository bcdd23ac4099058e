// The speed as text: reading im0vstSpeed and writing the speed for IT.
#pragma once

#include <string>
#include <string_view>

#include "shared/errors/result.h"

namespace position::flirttcmsclient {

// Reads `text` as a number rounded to single precision. Accepted: decimal notation with optional
// sign, point and exponent (-12.5, 1e3, .5, 5.), hexadecimal notation with a binary exponent
// (0x1.8p3), and inf, infinity and nan in any case (the first two signed or not). Refused: any
// other text (blanks, a decimal comma, the empty text) and values beyond single precision.
errors::Result<double> ParseSpeed(std::string_view text);

// One decimal, rounded to nearest: 87.3, 0.0; not-a-number as NaN, the infinities as +Inf, -Inf.
std::string FormatSpeed(double speed);

}  // namespace position::flirttcmsclient
