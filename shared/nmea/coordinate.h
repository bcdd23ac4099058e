// The reader of a coordinate: a latitude or longitude field in the NMEA form ddmm.mmmm or
// dddmm.mmmm and the field of its direction letter, as signed decimal degrees.
#pragma once

#include <cmath>
#include <optional>
#include <string_view>

#include "shared/errors/result.h"
#include "shared/nmea/numbers.h"

namespace position::nmea {

// Which coordinate a field holds: a latitude takes only the letters N and S, a longitude only E
// and W.
enum class Axis { Latitude, Longitude };

// ddmm.mmmm or dddmm.mmmm as decimal degrees.
inline double DecimalDegrees(double value) {
  const double degrees = std::floor(value / 100);
  const double minutes = value - degrees * 100;
  return degrees + minutes / 60;
}

// The out-of-line part of ReadCoordinate: every unusual form and every error.
[[gnu::noinline]] errors::Result<double> ReadAnyCoordinate(std::string_view number,
                                                           std::string_view letter, Axis axis);

// `number` signed by `letter` (S and W negative). The usual coordinate, a decimal number and one
// letter of its axis, is read inline. An error quotes the two fields joined by a blank: "cannot
// parse [<number> <letter>], unknown format", or "…, no latitude or longitude" when both are
// blank. No range is checked.
template <class End = WithinText>
inline errors::Result<double> ReadCoordinate(std::string_view number, std::string_view letter,
                                             Axis axis) {
  if (letter.size() == 1) {
    const bool negative = letter[0] == (axis == Axis::Latitude ? 'S' : 'W');
    double value = 0;
    if ((negative || letter[0] == (axis == Axis::Latitude ? 'N' : 'E')) &&
        ReadNumber<End>(number, value) == NumberError::None) {
      const double degrees = DecimalDegrees(value);
      return negative ? -degrees : degrees;
    }
  }
  return ReadAnyCoordinate(number, letter, axis);
}

}  // namespace position::nmea
