// Value: what a log field or a de-duplicated log argument holds (text, number, boolean, error,
// point in time, duration, record, list or nothing), with its two renderings: the default text form
// used by the text output and by composed messages, and its JSON form.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shared/errors/error.h"

namespace position::logging {

struct Field;

// A record's fields in declaration order; written {v1 v2} as text, {Name1:v1 Name2:v2} in the form
// with names, and as an object with the field names as members in JSON.
struct Record {
  std::vector<Field> fields;
};

// A list of values; written [v1 v2] as text and as an array in JSON.
struct List {
  std::vector<struct Value> items;
};

// An error's text, kept apart from plain text so the renderings can tell them apart.
struct ErrorText {
  std::string text;
};

// No value: "<nil>" as text, null in JSON.
struct Nil {};

struct Value {
  using Time = std::chrono::system_clock::time_point;
  using Duration = std::chrono::nanoseconds;
  using Variant = std::variant<std::string, std::int64_t, std::uint64_t, double, bool, ErrorText,
                               Time, Record, List, float, Duration, Nil>;
  Variant v;

  // Defined below Field: making the variant instantiates Record's destructor, and clang does that
  // at once (the vector's destructor is constexpr), which needs Field complete.
  Value();
  Value(std::string s);       // NOLINT: values convert implicitly by design
  Value(std::string_view s);  // NOLINT
  Value(const char* s);       // NOLINT: null is Nil
  Value(bool b);              // NOLINT
  template <std::signed_integral I>
  requires(!std::same_as<I, bool>) Value(I i);  // NOLINT
  template <std::unsigned_integral U>
  requires(!std::same_as<U, bool>) Value(U u);  // NOLINT
  Value(double d);                              // NOLINT
  Value(float f);                               // NOLINT: keeps single-precision digits
  Value(const errors::Error& e);                // NOLINT
  template <class D>
  Value(std::chrono::sys_time<D> t);  // NOLINT
  template <class Rep, class Period>
  Value(std::chrono::duration<Rep, Period> d);  // NOLINT
  Value(Record r);                              // NOLINT
  Value(List l);                                // NOLINT

  bool IsText() const { return std::holds_alternative<std::string>(v); }

  // The default text form ("%v"): text and errors as they are; whole numbers in decimal; floating
  // point numbers in their shortest exact form, with an exponent below 1e-4 and from 1e+06 on
  // (1e+06, 1.5e-05), NaN, +Inf and -Inf; true and false; a point in time in local time as
  // "2006-01-02 15:04:05.999999999 -0700 MST" (fraction without trailing zeros); a duration as
  // "1h2m3.5s", "250ms", "0s"; records as {a b}; lists as [a b]; nothing as <nil>.
  std::string Text() const;
  void AppendText(std::string& out) const;
  // The same with the field names of records ("%+v"): {Name:a Other:b}.
  std::string TextWithNames() const;
  void AppendTextWithNames(std::string& out) const;

  // The JSON form. Texts and errors are strings, with <, > and & written as \u003c, \u003e and
  // \u0026, control characters escaped and invalid UTF-8 replaced by U+FFFD. Finite numbers are
  // JSON numbers (an exponent below 1e-6 and from 1e21 on); NaN and the infinities, which JSON
  // cannot write as numbers, are the strings "NaN", "+Inf" and "-Inf". A point in time is a string
  // in local time, RFC 3339 with the fraction without trailing zeros and the zone offset (Z for
  // UTC); a duration its nanosecond count; a record an object in field order; a list an array;
  // nothing null.
  void AppendJson(std::string& out) const;
};

struct Field {
  std::string name;
  Value value;
};

inline Value::Value() : v(Nil{}) {}
inline Value::Value(std::string s) : v(std::move(s)) {}
inline Value::Value(std::string_view s) : v(std::string(s)) {}
inline Value::Value(const char* s) : v(s ? Variant(std::string(s)) : Variant(Nil{})) {}
inline Value::Value(bool b) : v(b) {}
template <std::signed_integral I>
requires(!std::same_as<I, bool>) Value::Value(I i) : v(static_cast<std::int64_t>(i)) {}
template <std::unsigned_integral U>
requires(!std::same_as<U, bool>) Value::Value(U u) : v(static_cast<std::uint64_t>(u)) {}
inline Value::Value(double d) : v(d) {}
inline Value::Value(float f) : v(f) {}
inline Value::Value(const errors::Error& e) : v(ErrorText{e.Text()}) {}
template <class D>
Value::Value(std::chrono::sys_time<D> t) : v(std::chrono::time_point_cast<Time::duration>(t)) {}
template <class Rep, class Period>
Value::Value(std::chrono::duration<Rep, Period> d) : v(std::chrono::duration_cast<Duration>(d)) {}
inline Value::Value(Record r) : v(std::move(r)) {}
inline Value::Value(List l) : v(std::move(l)) {}

}  // namespace position::logging
