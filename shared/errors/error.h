// An error as a value: its text, an optional kind with a detail (so a caller can tell one kind of
// failure from another and read what it carries), and the error it wraps, which stays reachable.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace position::errors {

// What kind of failure an error is, for the callers that act on it; the text says the rest. The
// detail an error carries, where it has one, is named beside its kind.
enum class Kind {
  kNone,              // no kind: an error known by its text alone
  kStopped,           // the caller's stop was requested while it waited
  kDeadlineExceeded,  // a wait ran out of time (a read from a socket, an AMQP step)
  kEndOfStream,       // the peer closed the stream
  kConnectionLost,    // the connection or the link is gone, a new one may work
  kUnavailable,       // the peer could not be reached or spoken to (connect, TLS, a proxy); detail:
                      // the system error as "<category>:<code>", or "tls" or "proxy"
  kUnauthenticated,   // the peer refused the login
  kRefusedByPeer,     // the peer took the message and refused it (AMQP reject, release, modify)
  kHttpStatus,        // an HTTP status outside 2xx and 3xx; detail: the status code
  kRefusedByBreaker,  // a circuit breaker refused the request; detail: its refusal text
  kNotSupported,      // input of a form this system does not handle; detail: what was refused
  kInvalidArgument,   // a value that cannot be used (a URL, a number JSON cannot hold); detail:
                      // the value as shown
  kNotRegularFile,    // a path that names something other than a regular file
  kTooLarge,          // more bytes than the caller allows
};

class Error {
 public:
  explicit Error(std::string text) : rep_(std::make_shared<const Rep>(std::move(text))) {}
  Error(std::string text, errors::Kind kind, std::string detail = {})
      : rep_(std::make_shared<const Rep>(std::move(text), kind, std::move(detail))) {}

  // A new error with the text "context: <cause text>" that keeps `cause` reachable.
  static Error Wrap(Error cause, std::string_view context);
  // A new error with exactly `text` that keeps `cause` reachable (for texts that do not follow the
  // "context: cause" form).
  static Error WithCause(std::string text, Error cause);

  const std::string& Text() const { return rep_ != nullptr ? rep_->text : Empty(); }
  errors::Kind Kind() const { return rep_ != nullptr ? rep_->kind : errors::Kind::kNone; }
  const std::string& Detail() const { return rep_ != nullptr ? rep_->detail : Empty(); }
  const Error* Cause() const { return rep_ != nullptr ? rep_->cause.get() : nullptr; }

  // This error or the first error along its chain of causes with the given kind, or nullptr.
  const Error* Find(errors::Kind kind) const;

 private:
  // What an error says, shared by its copies: an error never changes once made, and an error kept
  // in a record (or an empty place for one) is two pointers wide, cheap to make, move and copy.
  struct Rep {
    explicit Rep(std::string t, errors::Kind k = errors::Kind::kNone, std::string d = {},
                 std::shared_ptr<const Error> c = nullptr)
        : text(std::move(t)), kind(k), detail(std::move(d)), cause(std::move(c)) {}
    std::string text;
    errors::Kind kind;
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
