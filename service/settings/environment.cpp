/*
 * Copies the process environment once into a sorted name-to-value table and answers lookups from
 * it, with a fallback value when a name is not set; Set and Unset change only that table, never
 * the process environment.
 */
#include "service/settings/environment.h"

#include <unistd.h>

namespace position::settings {

Environment Environment::OfProcess() {
  Environment e;
  // Stops either when environ itself is null or at the null entry that ends the array.
  for (char** entry = ::environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // Splitting at the first '=' lets values hold '=': "A=b=c" gives name A and value "b=c";
    // entries with no '=' at all are skipped.
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    // The first of two entries of one name wins, as it does for getenv.
    e.values_.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return e;
}

std::optional<std::string> Environment::Get(std::string_view name) const {
  const auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::string Environment::GetOr(std::string_view name, std::string_view fallback) const {
  const auto it = values_.find(name);
  return it == values_.end() ? std::string(fallback) : it->second;
}

void Environment::Set(std::string name, std::string value) {
  // Unlike OfProcess, a second value for a name replaces the first.
  values_.insert_or_assign(std::move(name), std::move(value));
}

void Environment::Unset(std::string_view name) {
  if (const auto it = values_.find(name); it != values_.end()) values_.erase(it);
}

}  // namespace position::settings
