// The reader of the data fields of one framed sentence: one reader per kind of field (text,
// enumerated text, number, integer, time, date, coordinate), each with the usual form inline.
//
// It keeps the first error it meets: a sentence reader reads all its fields without checking in
// between and takes that one error at the end; after it every read yields an empty value and
// records nothing. The fields before the bad one keep their values, which callers log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "shared/errors/error.h"
#include "shared/nmea/coordinate.h"
#include "shared/nmea/date_time.h"
#include "shared/nmea/framing.h"
#include "shared/nmea/numbers.h"

namespace position::nmea {

class FieldReader {
 public:
  // Reads the fields of `sentence`, which must outlive the reader. Fields 0 to requiredFields - 1
  // must be there: reading a missing one is the error "index out of range". Later fields are
  // optional: a missing one reads as empty.
  FieldReader(const FramedSentence& sentence, size_t requiredFields)
      : sentence_(sentence),
        count_(sentence.fieldCount < FramedSentence::kMaxFields ? sentence.fieldCount
                                                                : FramedSentence::kMaxFields),
        required_(requiredFields) {}

  // The first error met, moved out: "nmea: <talker><type> invalid <context>: <why>".
  std::optional<errors::Error> TakeError() { return std::move(error_); }

  // Each reader takes the index `i` of a data field and a `context` that names it in the error. An
  // empty field reads as an empty text, nullopt, or a Time or Date that is not valid.

  // The field as sent.
  std::string_view Text(size_t i, std::string_view context) {
    if (error_) return {};
    if (i >= count_) return Missing(i, context);
    return sentence_.Field(i);
  }
  // The field, which must be empty or one of `options`.
  std::string_view Enum(size_t i, std::string_view context,
                        std::initializer_list<std::string_view> options) {
    const std::string_view text = Text(i, context);
    if (text.empty()) return {};
    for (std::string_view option : options) {
      // The options are mostly single letters or digits: compared without a call.
      if (option.size() == text.size() && option[0] == text[0] &&
          option.substr(1) == text.substr(1)) {
        return text;
      }
    }
    Fail(context, text);
    return {};
  }
  std::optional<double> Number(size_t i, std::string_view context) {
    const std::string_view text = Text(i, context);
    if (text.empty()) return std::nullopt;
    double value = 0;
    // A field is followed by its comma or the asterisk, inside the sentence.
    if (ReadNumber<BeforeTerminator>(text, value) != NumberError::None) {
      Fail(context, text);
      return std::nullopt;
    }
    return value;
  }
  std::optional<std::int64_t> Integer(size_t i, std::string_view context) {
    const std::string_view text = Text(i, context);
    if (text.empty()) return std::nullopt;
    const std::optional<std::int64_t> value = ReadInteger(text);
    if (!value) Fail(context, text);
    return value;
  }
  nmea::Time Time(size_t i, std::string_view context) {
    const std::string_view text = Text(i, context);
    if (error_) return {};
    const errors::Result<nmea::Time> time = ReadTime(text);
    if (!time) Fail(context, text);
    return time ? *time : nmea::Time{};
  }
  nmea::Date Date(size_t i, std::string_view context) {
    const std::string_view text = Text(i, context);
    if (error_) return {};
    const errors::Result<nmea::Date> date = ReadDate(text);
    if (!date) Fail(context, text);
    return date ? *date : nmea::Date{};
  }
  // Field `i` holds the number and field `j` the letter, which must be one of `axis`; the value
  // must lie within ±90 (latitude) or ±180 (longitude).
  double Coordinate(size_t i, size_t j, std::string_view context, Axis axis) {
    const std::string_view number = Text(i, context);
    const std::string_view letter = Text(j, context);
    if (error_) return 0;
    const errors::Result<double> value = ReadCoordinate<BeforeTerminator>(number, letter, axis);
    const double limit = axis == Axis::Latitude ? 90 : 180;
    if (value && *value >= -limit && *value <= limit) return *value;
    return BadCoordinate(value, context, axis);
  }

 private:
  // A missing field: the error for a required one, an empty text for an optional one.
  std::string_view Missing(size_t i, std::string_view context);
  // Records "nmea: <talker><type> invalid <context>: <value>" unless an error is recorded already.
  void Fail(std::string_view context, std::string_view value);
  double BadCoordinate(const errors::Result<double>& value, std::string_view context, Axis axis);

  const FramedSentence& sentence_;
  size_t count_;     // data fields that can be read
  size_t required_;  // fields that must be there
  std::optional<errors::Error> error_;
};

}  // namespace position::nmea
