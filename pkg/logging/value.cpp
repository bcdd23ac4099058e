/*
 * Renders a Value as text or JSON by visiting its variant with one of two writer structs: Text,
 * AppendText and the with-names forms use TextWriter, and AppendJson uses JsonWriter. Each writer
 * visits the values nested in records and lists with itself, so the depth of the recursion equals
 * the depth of the nesting. Both writers append to the caller's string rather than building pieces
 * of their own.
 */
#include "pkg/logging/value.h"

#include <charconv>

#include "pkg/logging/json_string.h"
#include "pkg/logging/local_time.h"
#include "pkg/logging/number_text.h"

namespace logging {
namespace {

// The 24-byte buffer holds any 64-bit value: int64 minimum is 20 characters with its sign and
// uint64 maximum is 20 digits, so to_chars cannot run out of room and r.ptr marks the end; for
// example, -42 appends "-42".
template <class I>
void AppendInteger(std::string& out, I i) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, r.ptr);
}

// Text and errors are appended unquoted and unescaped. Items are separated by single spaces, so a
// text value that contains a space cannot be told apart from two items.
struct TextWriter {
  std::string& out;
  bool withNames;

  void operator()(const std::string& s) const { out += s; }
  void operator()(std::int64_t i) const { AppendInteger(out, i); }
  void operator()(std::uint64_t u) const { AppendInteger(out, u); }
  void operator()(double d) const { AppendFloatText(out, d); }
  void operator()(float f) const { AppendFloatText(out, f); }
  void operator()(bool b) const { out += b ? "true" : "false"; }
  void operator()(const ErrorText& e) const { out += e.text; }
  void operator()(Value::Time t) const { AppendTimeText(out, t); }
  void operator()(Value::Duration d) const { AppendDurationText(out, d); }
  void operator()(Nil) const { out += "<nil>"; }
  void operator()(const Record& r) const {
    out += '{';
    for (std::size_t i = 0; i < r.fields.size(); ++i) {
      if (i > 0) out += ' ';
      // For fields a=1 and b="x", this gives "{1 x}" without names and "{a:1 b:x}" with them.
      if (withNames) {
        out += r.fields[i].name;
        out += ':';
      }
      std::visit(*this, r.fields[i].value.v);
    }
    out += '}';
  }
  void operator()(const List& l) const {
    out += '[';
    for (std::size_t i = 0; i < l.items.size(); ++i) {
      if (i > 0) out += ' ';
      std::visit(*this, l.items[i].v);
    }
    out += ']';
  }
};

struct JsonWriter {
  std::string& out;

  // Field names and string values both go through AppendJsonString, so they come out quoted and
  // escaped. Fields and items are separated by commas.
  void operator()(const std::string& s) const { AppendJsonString(out, s); }
  void operator()(std::int64_t i) const { AppendInteger(out, i); }
  void operator()(std::uint64_t u) const { AppendInteger(out, u); }
  void operator()(double d) const { AppendFloatJson(out, d); }
  void operator()(float f) const { AppendFloatJson(out, f); }
  void operator()(bool b) const { out += b ? "true" : "false"; }
  void operator()(const ErrorText& e) const { AppendJsonString(out, e.text); }
  void operator()(Value::Time t) const {
    out += '"';
    AppendTimeRfc3339Nano(out, t);
    out += '"';
  }
  // A duration is written as its bare tick count, a JSON number with no unit, while a time becomes
  // a quoted string.
  void operator()(Value::Duration d) const { AppendInteger(out, d.count()); }
  void operator()(Nil) const { out += "null"; }
  void operator()(const Record& r) const {
    out += '{';
    for (std::size_t i = 0; i < r.fields.size(); ++i) {
      if (i > 0) out += ',';
      AppendJsonString(out, r.fields[i].name);
      out += ':';
      std::visit(*this, r.fields[i].value.v);
    }
    out += '}';
  }
  void operator()(const List& l) const {
    out += '[';
    for (std::size_t i = 0; i < l.items.size(); ++i) {
      if (i > 0) out += ',';
      std::visit(*this, l.items[i].v);
    }
    out += ']';
  }
};

}  // namespace

// Builds a fresh string through AppendText, so both entry points give the same rendering.
std::string Value::Text() const {
  std::string out;
  AppendText(out);
  return out;
}

void Value::AppendText(std::string& out) const { std::visit(TextWriter{out, false}, v); }

std::string Value::TextWithNames() const {
  std::string out;
  AppendTextWithNames(out);
  return out;
}

void Value::AppendTextWithNames(std::string& out) const { std::visit(TextWriter{out, true}, v); }

void Value::AppendJson(std::string& out) const { std::visit(JsonWriter{out}, v); }

}  // namespace logging
