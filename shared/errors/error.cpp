/*
 * Builds and walks chains of immutable errors. Wrap prefixes the cause's text with a context and
 * hands both to WithCause, which stores the cause behind a new shared representation. Find follows
 * that chain through Cause, and Errorf formats a plain error.
 */
#include "shared/errors/error.h"

#include <cstdarg>

#include "shared/stringutil/sprintf.h"

namespace position::errors {

Error Error::Wrap(Error cause, std::string_view context) {
  std::string text;
  // Sized once for the context, the two-character separator and the cause text: "dial" and
  // "timeout" need 4 + 2 + 7 = 13.
  text.reserve(context.size() + 2 + cause.Text().size());
  text.append(context).append(": ").append(cause.Text());
  return WithCause(std::move(text), std::move(cause));
}

Error Error::WithCause(std::string text, Error cause) {
  return Error(std::make_shared<const Rep>(std::move(text), Kind::kNone, std::string(),
                                           std::make_shared<const Error>(std::move(cause))));
}

const Error* Error::Find(errors::Kind kind) const {
  for (const Error* e = this; e != nullptr; e = e->Cause()) {
    if (e->Kind() == kind) return e;
  }
  return nullptr;
}

const std::string& Error::Empty() {
  // A function-local static, so the accessors of a moved-from error can return a reference that
  // outlives the call.
  static const std::string empty;
  return empty;
}

Error Errorf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = stringutil::VSprintf(format, args);
  va_end(args);
  return Error(std::move(text));
}

}  // namespace position::errors
