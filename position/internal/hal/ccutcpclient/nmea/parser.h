// The field reader of one framed sentence. It keeps the first error it meets ("sticky"): a
// constructor reads all its fields without checking in between and takes that one error at the
// end; after it every read yields a zero value and records nothing.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "pkg/errors/error.h"
#include "position/internal/hal/ccutcpclient/nmea/sentence.h"
#include "position/internal/hal/ccutcpclient/nmea/types.h"

namespace nmea {

class Parser {
 public:
  // Reads the fields of `sentence`, which must outlive the reader.
  explicit Parser(const BaseSentence& sentence) : sentence_(sentence) {}

  // Records an error with context "type" unless the sentence's type is exactly `typ`.
  void AssertType(std::string_view typ);
  // Records "nmea: <prefix> invalid <context>: <value>" unless an error is already recorded.
  void SetErr(std::string_view context, std::string_view value);
  const std::optional<errors::Error>& Err() const { return err_; }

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
  // Field `i` holds the number and field `j` the direction letter.
  double LatLong(int i, int j, std::string_view context);

 private:
  const BaseSentence& sentence_;
  std::optional<errors::Error> err_;
};

inline Parser NewParser(const BaseSentence& sentence) { return Parser(sentence); }

}  // namespace nmea
