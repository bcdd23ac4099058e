// Value: what a log field or a de-duplicated log argument holds (text, number, boolean, error,
// point in time, record or list), with its two renderings: the default text form of the text output
// and of composed messages, and its JSON form.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pkg/errors/error.h"

namespace logging {

struct Field;

// A record's fields in declaration order; written {v1 v2} as text and as an object in JSON.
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

struct Value {
  using Time = std::chrono::system_clock::time_point;
  std::variant<std::string, std::int64_t, std::uint64_t, double, bool, ErrorText, Time, Record, List>
      v;

  Value(std::string s) : v(std::move(s)) {}  // NOLINT: values convert implicitly by design
  Value(std::string_view s) : v(std::string(s)) {}  // NOLINT
  Value(const char* s) : v(std::string(s)) {}       // NOLINT
  Value(bool b) : v(b) {}                           // NOLINT
  template <std::signed_integral I>
    requires(!std::same_as<I, bool>)
  Value(I i) : v(static_cast<std::int64_t>(i)) {}  // NOLINT
  template <std::unsigned_integral U>
    requires(!std::same_as<U, bool>)
  Value(U u) : v(static_cast<std::uint64_t>(u)) {}  // NOLINT
  Value(double d) : v(d) {}                         // NOLINT
  Value(float f) : v(static_cast<double>(f)) {}     // NOLINT
  Value(const errors::Error& e) : v(ErrorText{e.Text()}) {}  // NOLINT
  Value(Time t) : v(t) {}                                    // NOLINT
  Value(Record r) : v(std::move(r)) {}                       // NOLINT
  Value(List l) : v(std::move(l)) {}                         // NOLINT

  bool IsText() const { return std::holds_alternative<std::string>(v); }

  // The default text form: text and errors as they are, numbers in their shortest form, a point in
  // time as "2006-01-02 15:04:05.999999999 +0000 UTC", records as {a b}, lists as [a b].
  std::string Text() const;
  void AppendText(std::string& out) const;
  // The JSON form; texts escaped with \u003c \u003e \u0026, times in RFC 3339 with nanoseconds.
  void AppendJson(std::string& out) const;
};

struct Field {
  std::string name;
  Value value;
};

}  // namespace logging
