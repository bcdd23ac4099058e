/*
 * Reads typed values out of the data fields of one framed sentence and records at most one error.
 * Every reader goes through String, so once an error is recorded, or an index is out of range,
 * reads return an empty view or zero. Empty text counts as an absent value rather than an error in
 * the enum and numeric readers.
 */
#include "position/internal/hal/ccutcpclient/nmea/parser.h"

#include "position/internal/hal/ccutcpclient/nmea/utils.h"

namespace nmea {

void Parser::AssertType(std::string_view typ) {
  if (type_ != typ) SetErr("type", type_);
}

// Only the first error is kept; for example talker "GP", type "GSA", context "fix type" and value
// "1" give "nmea: GPGSA invalid fix type: 1".
void Parser::SetErr(std::string_view context, std::string_view value) {
  if (err_) return;
  err_.emplace(concat("", {"nmea: ", talker_, type_, " invalid ", context, ": ", value}));
}

std::string_view Parser::String(int i, std::string_view context) {
  if (err_) return {};
  // A negative index or one at or past the field count fails here rather than reading outside the
  // field store.
  if (i < 0 || static_cast<size_t>(i) >= count_) {
    SetErr(context, "index out of range");
    return {};
  }
  return field(static_cast<size_t>(i));
}

std::string_view Parser::EnumString(int i, std::string_view context,
                                    std::initializer_list<std::string_view> options) {
  const std::string_view text = String(i, context);
  // An empty field yields an empty view with no error, which is how optional fields stay blank.
  if (err_ || text.empty()) return {};
  for (std::string_view option : options) {
    // The options are mostly single letters or digits: compared without a call.
    if (option.size() == text.size() && option[0] == text[0] &&
        option.substr(1) == text.substr(1)) {
      return text;
    }
  }
  SetErr(context, text);
  return {};
}

nmea::Int64 Parser::NullInt64(int i, std::string_view context) {
  const std::string_view text = String(i, context);
  if (err_ || text.empty()) return {};
  const auto value = parseDecimalInt(text);
  if (!value) {
    SetErr(context, text);
    return {};
  }
  // The true flag marks a value as present, so a parsed 0 can be told apart from an empty field.
  return {*value, true};
}

// Drops the presence flag, so an empty field and a field reading 0 both give 0.
std::int64_t Parser::Int64(int i, std::string_view context) { return NullInt64(i, context).Value; }

nmea::Float64 Parser::NullFloat64(int i, std::string_view context) {
  const std::string_view text = String(i, context);
  if (err_ || text.empty()) return {};
  double value = 0;
  if (parseDecimalFloat(text, value) != NumberError::None) {
    SetErr(context, text);
    return {};
  }
  return {value, true};
}

double Parser::Float64(int i, std::string_view context) { return NullFloat64(i, context).Value; }

nmea::Time Parser::Time(int i, std::string_view context) {
  const std::string_view text = String(i, context);
  // Unlike the numeric readers, empty text is not short-circuited: it is handed to ParseTime,
  // which decides.
  if (err_) return {};
  auto parsed = ParseTime(text);
  if (!parsed) {
    SetErr(context, text);
    return {};
  }
  return *parsed;
}

nmea::Date Parser::Date(int i, std::string_view context) {
  const std::string_view text = String(i, context);
  if (err_) return {};
  auto parsed = ParseDate(text);
  if (!parsed) {
    SetErr(context, text);
    return {};
  }
  return *parsed;
}

double Parser::LatLong(int i, int j, std::string_view context, Axis axis) {
  const std::string_view number = String(i, context);
  // Both fields are read before the error check, so a bad index on either one is recorded first.
  const std::string_view direction = String(j, context);
  if (err_) return 0;
  auto parsed = parseLatLongParts(number, direction, axis);
  if (!parsed) {
    SetErr(context, parsed.error().Text());
    return 0;
  }
  const double value = *parsed;
  // The bounds are inclusive, so exactly -90 or 90 passes.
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

}  // namespace nmea
