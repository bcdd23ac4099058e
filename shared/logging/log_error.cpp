/*
 * Builds an error from printf-style arguments and logs its text through the root entry at error
 * level before returning it. The wrapping variant does this only for a failed result, using the
 * formatted text as context.
 */
#include "shared/logging/log_error.h"

#include <cstdarg>

#include "shared/logging/logger.h"
#include "shared/stringutil/sprintf.h"

namespace position::logging {

errors::Error LogError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  errors::Error err(stringutil::VSprintf(format, args));
  va_end(args);
  Root().Error(err.Text());
  return err;
}

errors::Result<void> WrapAndLogError(const errors::Result<void>& result, const char* format, ...) {
  // A success returns at once, so the variadic arguments are never read or formatted.
  if (result) return {};
  va_list args;
  va_start(args, format);
  std::string context = stringutil::VSprintf(format, args);
  va_end(args);
  errors::Error wrapped = errors::Error::Wrap(result.error(), context);
  Root().Error(wrapped.Text());
  return wrapped;
}

}  // namespace position::logging
