/*
 * Appends JSON text to one string, with a single flag recording whether the next value at the
 * current level needs a leading comma. Begin calls and Key clear the flag, so the first member and
 * each value after a key get no comma; values and End calls set it. A non-finite float records an
 * error, which Finish returns instead of the text.
 */
#include "shared/jsonenc/writer.h"

#include <cmath>

#include "shared/jsonenc/number.h"
#include "shared/jsonenc/string_escape.h"

namespace position::jsonenc {

void Writer::BeforeValue() {
  if (needComma_) out_ += ',';
  needComma_ = true;
}

void Writer::BeginObject() {
  BeforeValue();
  out_ += '{';
  needComma_ = false;
}

void Writer::EndObject() {
  out_ += '}';
  needComma_ = true;
}

void Writer::BeginArray() {
  BeforeValue();
  out_ += '[';
  needComma_ = false;
}

void Writer::EndArray() {
  out_ += ']';
  needComma_ = true;
}

// The key is copied unescaped because Name rejects, at compile time, any character that needs an
// escape.
void Writer::Key(Name key) {
  if (needComma_) out_ += ',';
  out_ += '"';
  out_.append(key.Text());
  out_.append("\":", 2);
  needComma_ = false;
}

void Writer::String(std::string_view v) {
  BeforeValue();
  AppendString(out_, v);
}

void Writer::Int(std::int64_t v) {
  BeforeValue();
  AppendInt(out_, v);
}

void Writer::FloatOf(std::string_view key, double v) {
  BeforeValue();
  if (std::isfinite(v)) {
    AppendFloat(out_, v);
    return;
  }
  out_ += "null";  // keeps the text well-formed; Finish refuses it anyway
  // Only the first non-finite value is kept; later ones still write null.
  if (err_) return;
  const char* name = std::isnan(v) ? "NaN" : (v > 0 ? "+Inf" : "-Inf");
  std::string text = "json: unsupported value ";
  text += name;
  if (!key.empty()) text.append(" for \"").append(key).append("\"");
  err_ = errors::Error(std::move(text), errors::Kind::kInvalidArgument, name);
}

void Writer::Bool(bool v) {
  BeforeValue();
  out_ += v ? "true" : "false";
}

errors::Result<std::string> Writer::Finish() && {
  if (err_) return *std::move(err_);
  return std::move(out_);
}

}  // namespace position::jsonenc
