/*
 * Reads RLIMIT_NOFILE and, unless the soft limit already equals the hard one, sets the soft limit
 * to the hard limit. A failure of either call yields an error carrying strerror(errno).
 */
#include "service/position/descriptor_limit.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace position::cmdposition {

errors::Result<DescriptorLimit> RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return errors::Error(std::string("getrlimit: ") + std::strerror(errno));
  }
  const DescriptorLimit result{limit.rlim_cur, limit.rlim_max};
  if (limit.rlim_cur == limit.rlim_max) return result;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return errors::Error(std::string("setrlimit: ") + std::strerror(errno));
  }
  return result;
}

}  // namespace position::cmdposition
