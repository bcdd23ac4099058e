// Helpers of the chain monitoring library: the name rules of checks and metrics, the text of a
// metric value, list comparison, path cleaning and the move of a finished spool file into place.
#pragma once

#include <chrono>
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "pkg/errors/result.h"

namespace chainmonitoring {

// A point in time as metrics hold it.
using Time = std::chrono::system_clock::time_point;

// True when `name` holds only ASCII letters, digits, "_", "-" and "."; the empty name is valid.
bool IsValidName(std::string_view name);

// `in` with every run of characters outside the name set replaced by one `replacement`.
std::string ReplaceInvalidCharacters(std::string_view in, std::string_view replacement);

// "%.1f" of a number, with NaN, +Inf and -Inf for the values that have no digits.
std::string FormatFixed1(double value);

// Whole seconds since 1970-01-01 00:00:00 UTC, rounded down.
std::string UnixSecondsText(Time t);

// The value kinds that have a text of their own (the metric type, unit and rate).
template <class T>
concept HasString = requires(const T& v) {
  { String(v) } -> std::convertible_to<std::string_view>;
};

// The text of a metric value or threshold: "<nil>" for no value; a text with its invalid characters
// replaced by "_"; a point in time as Unix seconds; a floating-point number as "%.1f"; a value with
// a text of its own as that text (invalid characters replaced); anything else in its plain form.
template <class T>
std::string GetValueString(const T& value) {
  if constexpr (std::is_same_v<T, std::nullptr_t>) {
    return "<nil>";
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return ReplaceInvalidCharacters(std::string_view(value), "_");
  } else if constexpr (std::is_same_v<T, Time>) {
    return UnixSecondsText(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    return FormatFixed1(static_cast<double>(value));
  } else if constexpr (HasString<T>) {
    return ReplaceInvalidCharacters(String(value), "_");
  } else if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else {
    static_assert(std::is_integral_v<T>, "no text form for this value kind");
    return std::to_string(value);
  }
}

// `dir` and `name` joined with one "/" and cleaned lexically: doubled separators, "." elements and
// a trailing separator removed, ".." resolved against the element before it.
std::string JoinPath(std::string_view dir, std::string_view name);
std::string CleanPath(std::string_view path);

// Puts the finished file `source` at `destination`: renamed in one step, replacing what is there,
// or, where a rename is not possible (another file system), copied over the destination in place.
// The source never outlives the call: after a copy, or when both ways failed, it is removed, so
// that failed or copied flushes do not pile up in the temporary directory. A copy that breaks off
// is an error.
errors::Result<void> MoveOrCopyFile(const std::string& source, const std::string& destination);

}  // namespace chainmonitoring
