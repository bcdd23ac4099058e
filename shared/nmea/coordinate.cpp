#include "shared/nmea/coordinate.h"

#include "shared/nmea/text.h"
#include "shared/stringutil/unicode_space.h"

namespace position::nmea {

errors::Result<double> ReadAnyCoordinate(std::string_view number, std::string_view letter,
                                         Axis axis) {
  // The errors quote the fields as one text, the number, a blank and the letter.
  const std::string joined = Concat(" ", {number, letter});
  if (stringutil::TrimUnicodeSpace(joined).empty()) {
    return errors::Error(Concat("", {"cannot parse [", joined, "], no latitude or longitude"}));
  }
  // A blank inside either field makes the joined text ambiguous; a letter of the other axis would
  // put, say, 120 degrees east into a latitude.
  const bool ofAxis =
      axis == Axis::Latitude ? letter == "N" || letter == "S" : letter == "E" || letter == "W";
  double value = 0;
  if (!ofAxis || number.find(' ') != std::string_view::npos ||
      ReadNumber(number, value) != NumberError::None) {
    return errors::Error(Concat("", {"cannot parse [", joined, "], unknown format"}));
  }
  const double degrees = DecimalDegrees(value);
  return letter == "S" || letter == "W" ? -degrees : degrees;
}

}  // namespace position::nmea
