// Writer: builds the JSON text of one message. Each message record has a free function
// `void WriteJSON(jsonenc::Writer&, const Record&)` that writes its fields in declaration order
// under the keys of its message table; Encode turns a record into its text. No white space is
// written, numbers and strings follow number.h and string_escape.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/errors/result.h"

namespace jsonenc {

class Writer {
 public:
  Writer() { out_.reserve(512); }

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The key of the next member of the current object.
  void Key(std::string_view key);

  void String(std::string_view v);
  void Int(std::int64_t v);
  // NaN and the infinities have no JSON text: the first one makes the whole text unusable, and
  // Finish reports it naming the value and its key.
  void Float(double v) { FloatOf({}, v); }
  void Bool(bool v);

  void StringField(std::string_view key, std::string_view v) {
    Key(key);
    String(v);
  }
  void IntField(std::string_view key, std::int64_t v) {
    Key(key);
    Int(v);
  }
  void FloatField(std::string_view key, double v) {
    Key(key);
    FloatOf(key, v);
  }
  void BoolField(std::string_view key, bool v) {
    Key(key);
    Bool(v);
  }
  // A nested record, written by its own WriteJSON.
  template <class Record>
  void ObjectField(std::string_view key, const Record& r) {
    Key(key);
    WriteJSON(*this, r);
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

// The JSON text of `record`, through its WriteJSON.
template <class Record>
errors::Result<std::string> Encode(const Record& record) {
  Writer w;
  WriteJSON(w, record);
  return std::move(w).Finish();
}

}  // namespace jsonenc
