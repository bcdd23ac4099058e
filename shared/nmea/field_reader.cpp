/*
 * Out-of-line parts of FieldReader: the error for a missing field, keeping only the first error,
 * and the error for a coordinate that failed to parse or fell out of range.
 */
#include "shared/nmea/field_reader.h"

#include "shared/nmea/text.h"

namespace position::nmea {

std::string_view FieldReader::Missing(size_t i, std::string_view context) {
  // An optional field (index at or past required_) reads as empty with no error.
  if (i < required_) Fail(context, "index out of range");
  return {};
}

void FieldReader::Fail(std::string_view context, std::string_view value) {
  if (error_) return;
  error_.emplace(
      Concat("", {"nmea: ", sentence_.talker, sentence_.type, " invalid ", context, ": ", value}));
}

double FieldReader::BadCoordinate(const errors::Result<double>& value, std::string_view context,
                                  Axis axis) {
  // A parse failure quotes the parser's own error text; a parsed value reaching here was out of
  // range.
  if (!value) {
    Fail(context, value.error().Text());
  } else if (axis == Axis::Latitude) {
    Fail(context, "latitude is not in range (-90, 90)");
  } else {
    Fail(context, "longitude is not in range (-180, 180)");
  }
  return 0;
}

}  // namespace position::nmea
