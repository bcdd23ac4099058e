// One line of the commissioning report: which check, its verdict, a reason a technician can act on,
// how long it took, and the figures behind the verdict.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace position::poscheck {

// Skipped: the check did not run, because a setting turns off what it checks or it depends on
// something another row reports; the reason says which. It counts as ok for the result.
enum class Status { Ok, Skipped, Warning, Failed };

// "ok", "skipped", "warning" or "failed": the words of both outputs.
std::string_view StatusText(Status status);

struct Detail {
  std::string key;  // lower camel case, stable: fleet tooling reads it
  std::string value;
};

struct Row {
  std::string name;  // stable identifier: "settings", "gnss1", "it.gnssdata", ...
  Status status = Status::Ok;
  std::string reason;  // one line
  std::chrono::milliseconds took{0};
  std::vector<Detail> details;

  Row& With(std::string key, std::string value) {
    details.push_back({std::move(key), std::move(value)});
    return *this;
  }
};

Row Ok(std::string name, std::string reason);
Row Skipped(std::string name, std::string reason);
Row Warning(std::string name, std::string reason);
Row Failed(std::string name, std::string reason);

}  // namespace position::poscheck
