#include "shared/logging/value.h"

#include <charconv>

#include "shared/logging/json_string.h"
#include "shared/logging/local_time.h"
#include "shared/logging/number_text.h"

namespace position::logging {
namespace {

template <class I>
void AppendInteger(std::string& out, I i) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, r.ptr);
}

// The text form of the values other than records and lists; with `withNames` a record's field
// names stand before their values ("%+v").
struct TextForm {
  std::string& out;
  bool withNames;
  static constexpr char kSeparator = ' ';

  void Name(const std::string& name) const {
    if (!withNames) return;
    out += name;
    out += ':';
  }
  void operator()(const std::string& s) const { out += s; }
  void operator()(double d) const { AppendFloatText(out, d); }
  void operator()(float f) const { AppendFloatText(out, f); }
  void operator()(const ErrorText& e) const { out += e.text; }
  void operator()(Value::Time t) const { AppendTimeText(out, t); }
  void operator()(Value::Duration d) const { AppendDurationText(out, d); }
  void operator()(Nil) const { out += "<nil>"; }
};

// The JSON form of the values other than records and lists; a record's field names are member
// names.
struct JsonForm {
  std::string& out;
  static constexpr char kSeparator = ',';

  void Name(const std::string& name) const {
    AppendJsonString(out, name);
    out += ':';
  }
  void operator()(const std::string& s) const { AppendJsonString(out, s); }
  void operator()(double d) const { AppendFloatJson(out, d); }
  void operator()(float f) const { AppendFloatJson(out, f); }
  void operator()(const ErrorText& e) const { AppendJsonString(out, e.text); }
  void operator()(Value::Time t) const {
    out += '"';
    AppendTimeRfc3339Nano(out, t);
    out += '"';
  }
  void operator()(Value::Duration d) const { AppendInteger(out, d.count()); }
  void operator()(Nil) const { out += "null"; }
};

// Writes a value in `Form`. Whole numbers and booleans read the same in every form; a record is
// {...} and a list [...], their items apart by the form's separator and each in the same form.
template <class Form>
struct Writer : Form {
  using Form::operator();

  void operator()(std::int64_t i) const { AppendInteger(this->out, i); }
  void operator()(std::uint64_t u) const { AppendInteger(this->out, u); }
  void operator()(bool b) const { this->out += b ? "true" : "false"; }
  void operator()(const Record& r) const {
    this->out += '{';
    for (std::size_t i = 0; i < r.fields.size(); ++i) {
      if (i > 0) this->out += Form::kSeparator;
      this->Name(r.fields[i].name);
      std::visit(*this, r.fields[i].value.v);
    }
    this->out += '}';
  }
  void operator()(const List& l) const {
    this->out += '[';
    for (std::size_t i = 0; i < l.items.size(); ++i) {
      if (i > 0) this->out += Form::kSeparator;
      std::visit(*this, l.items[i].v);
    }
    this->out += ']';
  }
};

}  // namespace

std::string Value::Text() const {
  std::string out;
  AppendText(out);
  return out;
}

void Value::AppendText(std::string& out) const { std::visit(Writer<TextForm>{{out, false}}, v); }

std::string Value::TextWithNames() const {
  std::string out;
  AppendTextWithNames(out);
  return out;
}

void Value::AppendTextWithNames(std::string& out) const {
  std::visit(Writer<TextForm>{{out, true}}, v);
}

void Value::AppendJson(std::string& out) const { std::visit(Writer<JsonForm>{{out}}, v); }

}  // namespace position::logging
