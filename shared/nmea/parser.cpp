/*
 * The out-of-line half of the sticky-error field reader: it builds a reader over a BaseSentence's
 * own strings, records the first error, and holds the general parsers that the header's inline
 * readers fall back to. On failure, each fallback records the field's text or the parser's error
 * text and returns a zero value.
 */
#include "shared/nmea/parser.h"

#include "shared/nmea/utils.h"

namespace position::nmea {

// ownViews_ is declared before fields_ and count_, so the vector is filled before its data pointer
// and size are taken.
Parser::Parser(const BaseSentence& sentence)
    : talker_(sentence.talker),
      type_(sentence.type),
      ownViews_(sentence.fields.begin(), sentence.fields.end()),
      fields_(ownViews_.data()),
      count_(ownViews_.size()) {}

void Parser::SetErr(std::string_view context, std::string_view value) {
  // The first error wins: later failures are dropped.
  if (err_) return;
  err_.emplace(Concat("", {"nmea: ", talker_, type_, " invalid ", context, ": ", value}));
}

nmea::Int64 Parser::AnyInt64(std::string_view text, std::string_view context) {
  const auto value = ParseDecimalInt(text);
  if (!value) {
    SetErr(context, text);
    return {};
  }
  return {*value, true};
}

nmea::Time Parser::AnyTime(std::string_view text, std::string_view context) {
  auto parsed = ParseTime(text);
  if (!parsed) {
    SetErr(context, text);
    return {};
  }
  return *parsed;
}

nmea::Date Parser::AnyDate(std::string_view text, std::string_view context) {
  auto parsed = ParseDate(text);
  if (!parsed) {
    SetErr(context, text);
    return {};
  }
  return *parsed;
}

double Parser::CheckedLatLong(std::string_view number, std::string_view direction,
                              std::string_view context, Axis axis) {
  double value = 0;
  // Tries the plain form first; on failure, the general parser's error text becomes the recorded
  // value.
  if (const std::optional<double> plain = ParsePlainLatLong(number, direction, axis)) {
    value = *plain;
  } else {
    auto parsed = ParseLatLongParts(number, direction, axis);
    if (!parsed) {
      SetErr(context, parsed.error().Text());
      return 0;
    }
    value = *parsed;
  }
  // The bounds are inclusive: exactly 90 or -180 passes.
  if (axis == Axis::Latitude && (value < -90 || value > 90)) {
    SetErr(context, "latitude is not in range (-90, 90)");
    return 0;
  }
  if (axis == Axis::Longitude && (value < -180 || value > 180)) {
    SetErr(context, "longitude is not in range (-180, 180)");
    return 0;
  }
  return value;
}

}  // namespace position::nmea
