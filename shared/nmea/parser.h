// The field reader of one framed sentence. It keeps the first error it meets ("sticky"): a
// constructor reads all its fields without checking in between and takes that one error at the
// end; after it every read yields a zero value and records nothing.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/errors/error.h"
#include "shared/nmea/sentence.h"
#include "shared/nmea/types.h"

namespace position::nmea {

class Parser {
 public:
  // Reads the fields of `sentence`, which must outlive the reader.
  explicit Parser(const BaseSentence& sentence);
  explicit Parser(const SentenceView& sentence)
      : talker_(sentence.talker),
        type_(sentence.type),
        fields_(sentence.Fields()),
        count_(sentence.fieldCount) {}

  // Records an error with context "type" unless the sentence's type is exactly `typ`.
  void AssertType(std::string_view typ) {
    if (type_ != typ) SetErr("type", type_);
  }
  // Records "nmea: <prefix> invalid <context>: <value>" unless an error is already recorded.
  void SetErr(std::string_view context, std::string_view value);
  const std::optional<errors::Error>& Err() const { return err_; }
  // The recorded error, moved out.
  std::optional<errors::Error> TakeErr() { return std::move(err_); }
  // The number of data fields of the sentence.
  size_t FieldCount() const { return count_; }

  // Field readers; `i` and `j` index the data fields, `context` names the field in messages. The
  // returned views point into the sentence. The usual case of each is written here, inline, and
  // what records an error is out of line.
  std::string_view String(int i, std::string_view context) {
    if (err_) return {};
    // A negative index is out of range too, as a very large one.
    if (static_cast<size_t>(i) >= count_) {
      SetErr(context, "index out of range");
      return {};
    }
    return fields_[static_cast<size_t>(i)];
  }
  std::string_view EnumString(int i, std::string_view context,
                              std::initializer_list<std::string_view> options) {
    const std::string_view text = String(i, context);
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
  nmea::Int64 NullInt64(int i, std::string_view context) {
    const std::string_view text = String(i, context);
    if (err_ || text.empty()) return {};
    // One or two digits (satellites in use, system IDs) inline.
    const unsigned first = DigitValue(text[0]);
    if (text.size() == 1 && first < 10) return {first, true};
    if (text.size() == 2 && first < 10 && DigitValue(text[1]) < 10) {
      return {first * 10 + DigitValue(text[1]), true};
    }
    return AnyInt64(text, context);
  }
  std::int64_t Int64(int i, std::string_view context) { return NullInt64(i, context).value; }
  nmea::Float64 NullFloat64(int i, std::string_view context) {
    const std::string_view text = String(i, context);
    if (err_ || text.empty()) return {};
    double value = 0;
    if (ParseDecimalFloat<NonDigitAfter>(text, value) != NumberError::None) {
      SetErr(context, text);
      return {};
    }
    return {value, true};
  }
  double Float64(int i, std::string_view context) { return NullFloat64(i, context).value; }
  nmea::Time Time(int i, std::string_view context) {
    const std::string_view text = String(i, context);
    if (err_) return {};
    if (const std::optional<nmea::Time> plain = ParsePlainTime(text)) return *plain;
    return AnyTime(text, context);
  }
  nmea::Date Date(int i, std::string_view context) {
    const std::string_view text = String(i, context);
    if (err_) return {};
    if (const std::optional<nmea::Date> plain = ParsePlainDate(text)) return *plain;
    return AnyDate(text, context);
  }
  // Field `i` holds the number and field `j` the direction letter, which must be one of `axis`.
  double LatLong(int i, int j, std::string_view context, Axis axis) {
    const std::string_view number = String(i, context);
    const std::string_view direction = String(j, context);
    if (err_) return 0;
    // The usual coordinate inline; the unusual forms and the errors out of line.
    if (const std::optional<double> plain =
            ParsePlainLatLong<NonDigitAfter>(number, direction, axis);
        plain && InRange(*plain, axis)) {
      return *plain;
    }
    return CheckedLatLong(number, direction, context, axis);
  }

 private:
  // Whether a coordinate of `axis` lies within its range.
  static bool InRange(double value, Axis axis) {
    const double limit = axis == Axis::Latitude ? 90 : 180;
    return value >= -limit && value <= limit;
  }
  nmea::Time AnyTime(std::string_view text, std::string_view context);
  nmea::Int64 AnyInt64(std::string_view text, std::string_view context);
  nmea::Date AnyDate(std::string_view text, std::string_view context);
  double CheckedLatLong(std::string_view number, std::string_view direction,
                        std::string_view context, Axis axis);

  std::string_view talker_;
  std::string_view type_;
  // The views of a BaseSentence's strings, kept here.
  std::vector<std::string_view> ownViews_;
  // The fields: those of a SentenceView, or ownViews_. The byte after each is no digit (a comma,
  // the asterisk or a string's NUL): numbers are read as NonDigitAfter.
  const std::string_view* fields_ = nullptr;
  size_t count_ = 0;
  std::optional<errors::Error> err_;
};

inline Parser NewParser(const BaseSentence& sentence) { return Parser(sentence); }

}  // namespace position::nmea
