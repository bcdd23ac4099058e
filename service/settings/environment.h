// The environment a program was started with, read once into a table of names and values. The
// settings are read from it; tests and position-check's environment file build one of their own,
// so nothing else reads or changes the process environment.
#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace position::settings {

class Environment {
 public:
  Environment() = default;
  Environment(std::initializer_list<std::pair<const std::string, std::string>> values)
      : values_(values) {}

  // The variables of this process as they are now.
  static Environment OfProcess();

  // The value when the variable is set, the empty text included.
  std::optional<std::string> Get(std::string_view name) const;
  // The value, or `fallback` when the variable is not set.
  std::string GetOr(std::string_view name, std::string_view fallback) const;
  void Set(std::string name, std::string value);
  void Unset(std::string_view name);

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace position::settings
