// An error as a value: its text, an optional kind with a detail (so a caller can tell one kind of
// failure from another and read what it carries), and the error it wraps, which stays reachable.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace position::errors {

class Error {
 public:
  explicit Error(std::string text) : rep_(std::make_shared<const Rep>(std::move(text))) {}
  Error(std::string text, std::string kind, std::string detail)
      : rep_(std::make_shared<const Rep>(std::move(text), std::move(kind), std::move(detail))) {}

  // A new error with the text "context: <cause text>" that keeps `cause` reachable.
  static Error Wrap(Error cause, std::string_view context);
  // A new error with exactly `text` that keeps `cause` reachable (for texts that do not follow the
  // "context: cause" form).
  static Error WithCause(std::string text, Error cause);

  const std::string& Text() const { return rep_ != nullptr ? rep_->text : Empty(); }
  const std::string& Kind() const { return rep_ != nullptr ? rep_->kind : Empty(); }
  const std::string& Detail() const { return rep_ != nullptr ? rep_->detail : Empty(); }
  const Error* Cause() const { return rep_ != nullptr ? rep_->cause.get() : nullptr; }

  // This error or the first error along its chain of causes with the given kind, or nullptr.
  const Error* Find(std::string_view kind) const;

 private:
  // What an error says, shared by its copies: an error never changes once made, and an error kept
  // in a record (or an empty place for one) is two pointers wide, cheap to make, move and copy.
  struct Rep {
    explicit Rep(std::string t, std::string k = {}, std::string d = {},
                 std::shared_ptr<const Error> c = nullptr)
        : text(std::move(t)), kind(std::move(k)), detail(std::move(d)), cause(std::move(c)) {}
    std::string text;
    std::string kind;
    std::string detail;
    std::shared_ptr<const Error> cause;
  };

  explicit Error(std::shared_ptr<const Rep> rep) : rep_(std::move(rep)) {}

  // The texts of a moved-from error.
  static const std::string& Empty();

  std::shared_ptr<const Rep> rep_;
};

// An error whose text is `format` filled in printf-style.
Error Errorf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace position::errors
