// The field reader of one framed sentence. It keeps the first error it meets ("sticky"): a
// constructor reads all its fields without checking in between and takes that one error at the
// end; after it every read yields a zero value and records nothing.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/errors/error.h"
#include "position/internal/hal/ccutcpclient/nmea/sentence.h"
#include "position/internal/hal/ccutcpclient/nmea/types.h"

namespace nmea {

class Parser {
 public:
  // Reads the fields of `sentence`, which must outlive the reader.
  explicit Parser(const BaseSentence& sentence)
      : talker_(sentence.Talker),
        type_(sentence.Type),
        strings_(sentence.Fields.data()),
        count_(sentence.Fields.size()) {}
  explicit Parser(const SentenceView& sentence)
      : talker_(sentence.Talker),
        type_(sentence.Type),
        views_(sentence.Fields.data()),
        count_(sentence.FieldCount) {}

  // Records an error with context "type" unless the sentence's type is exactly `typ`.
  void AssertType(std::string_view typ);
  // Records "nmea: <prefix> invalid <context>: <value>" unless an error is already recorded.
  void SetErr(std::string_view context, std::string_view value);
  const std::optional<errors::Error>& Err() const { return err_; }
  // The number of data fields of the sentence.
  size_t FieldCount() const { return count_; }

  // Field readers; `i` and `j` index the data fields, `context` names the field in messages. The
  // returned views point into the sentence.
  std::string_view String(int i, std::string_view context);
  std::string_view EnumString(int i, std::string_view context,
                              std::initializer_list<std::string_view> options);
  nmea::Int64 NullInt64(int i, std::string_view context);
  std::int64_t Int64(int i, std::string_view context);
  nmea::Float64 NullFloat64(int i, std::string_view context);
  double Float64(int i, std::string_view context);
  nmea::Time Time(int i, std::string_view context);
  nmea::Date Date(int i, std::string_view context);
  // Field `i` holds the number and field `j` the direction letter, which must be one of `axis`.
  double LatLong(int i, int j, std::string_view context, Axis axis);

 private:
  std::string_view field(size_t i) const { return strings_ != nullptr ? strings_[i] : views_[i]; }

  std::string_view talker_;
  std::string_view type_;
  // The fields come from one of two stores: the strings of a BaseSentence or the views of a
  // SentenceView.
  const std::string* strings_ = nullptr;
  const std::string_view* views_ = nullptr;
  size_t count_ = 0;
  std::optional<errors::Error> err_;
};

inline Parser NewParser(const BaseSentence& sentence) { return Parser(sentence); }

}  // namespace nmea
