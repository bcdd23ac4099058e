/*
 * Maps each status to its output word and builds rows that carry a given status and reason, with
 * no details and a zero duration.
 */
#include "service/position-check/row.h"

namespace position::poscheck {

std::string_view StatusText(Status status) {
  switch (status) {
    case Status::Ok:
      return "ok";
    case Status::Skipped:
      return "skipped";
    case Status::Warning:
      return "warning";
    case Status::Failed:
      return "failed";
  }
  // Reached only for a value outside the four enumerators, which then reads as failed.
  return "failed";
}

Row Ok(std::string name, std::string reason) {
  return Row{std::move(name), Status::Ok, std::move(reason), {}, {}};
}
Row Skipped(std::string name, std::string reason) {
  return Row{std::move(name), Status::Skipped, std::move(reason), {}, {}};
}
Row Warning(std::string name, std::string reason) {
  return Row{std::move(name), Status::Warning, std::move(reason), {}, {}};
}
Row Failed(std::string name, std::string reason) {
  return Row{std::move(name), Status::Failed, std::move(reason), {}, {}};
}

}  // namespace position::poscheck
