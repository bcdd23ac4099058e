// An error as a value: its text, an optional kind with a detail (so a caller can tell one kind of
// failure from another and read what it carries), and the error it wraps, which stays reachable.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace errors {

class Error {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}
  Error(std::string text, std::string kind, std::string detail)
      : text_(std::move(text)), kind_(std::move(kind)), detail_(std::move(detail)) {}

  // A new error with the text "context: <cause text>" that keeps `cause` reachable.
  static Error Wrap(Error cause, std::string_view context);
  // A new error with exactly `text` that keeps `cause` reachable (for texts that do not follow the
  // "context: cause" form).
  static Error WithCause(std::string text, Error cause);

  const std::string& Text() const { return text_; }
  const std::string& Kind() const { return kind_; }
  const std::string& Detail() const { return detail_; }
  const Error* Cause() const { return cause_.get(); }

  // This error or the first error along its chain of causes with the given kind, or nullptr.
  const Error* Find(std::string_view kind) const;

 private:
  std::string text_;
  std::string kind_;
  std::string detail_;
  std::shared_ptr<const Error> cause_;
};

// An error whose text is `format` filled in printf-style.
Error Errorf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace errors
