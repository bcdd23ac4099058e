// Writer: builds the JSON text of one message. Each message record has a free function
// `void WriteJson(jsonenc::Writer&, const Record&)` that writes its fields in declaration order
// under its JSON keys; Encode turns a record into its text. No white space is
// written, numbers and strings follow number.h and string_escape.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/errors/result.h"

namespace position::jsonenc {

// A member name (a JSON key). Only literals that JSON takes as they are (no character that
// needs an escape) are accepted, checked when the code is compiled, so names are copied unscanned.
class Name {
 public:
  template <std::size_t N>
  consteval Name(const char (&s)[N]) : text_(s, N - 1) {  // NOLINT: implicit by design
    for (std::size_t i = 0; i + 1 < N; ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') {
        throw "a member name must need no escaping";
      }
    }
  }
  constexpr std::string_view Text() const { return text_; }

 private:
  std::string_view text_;
};

class Writer {
 public:
  Writer() { out_.reserve(1024); }

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The key of the next member of the current object.
  void Key(Name key);

  void String(std::string_view v);
  void Int(std::int64_t v);
  void Bool(bool v);

  void StringField(Name key, std::string_view v) {
    Key(key);
    String(v);
  }
  void IntField(Name key, std::int64_t v) {
    Key(key);
    Int(v);
  }
  // NaN and the infinities have no JSON text: the first one makes the whole text unusable, and
  // Finish reports it naming the value and its key.
  void FloatField(Name key, double v) {
    Key(key);
    FloatOf(key.Text(), v);
  }
  void BoolField(Name key, bool v) {
    Key(key);
    Bool(v);
  }
  // A nested record, written by its own WriteJson.
  template <class Record>
  void ObjectField(Name key, const Record& r) {
    Key(key);
    WriteJson(*this, r);
  }

  // The text, or the error of the first value that JSON cannot represent.
  errors::Result<std::string> Finish() &&;

 private:
  void BeforeValue();
  void FloatOf(std::string_view key, double v);

  std::string out_;
  bool needComma_ = false;  // a value was written at this level and a comma must separate the next
  std::optional<errors::Error> err_;
};

// The JSON text of `record`, through its WriteJson.
template <class Record>
errors::Result<std::string> Encode(const Record& record) {
  Writer w;
  WriteJson(w, record);
  return std::move(w).Finish();
}

}  // namespace position::jsonenc
