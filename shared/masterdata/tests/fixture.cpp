/*
 * Runs a test function in a child process as nobody and returns its string; groups are dropped
 * before the user because only root may change them.
 */
#include "shared/masterdata/tests/fixture.h"

#include <grp.h>
#include <unistd.h>

#include "testsupport/forkedrun/run_in_child.h"

namespace position::masterdata_test {

std::string RunAsNobody(const std::function<std::string()>& fn) {
  return forkedrun::RunInChild([&]() -> std::string {
    constexpr uid_t nobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
      return "could not become nobody";
    }
    return fn();
  });
}

}  // namespace position::masterdata_test
