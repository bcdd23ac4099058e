// Helpers of the masterdata tests: the shared scratch directory and masterdata file writers, and
// running a piece of a test as an unprivileged user.
#pragma once

#include <functional>
#include <string>

#include "testsupport/masterdatafiles/masterdata_files.h"
#include "testsupport/tempdir/temp_dir.h"

namespace position::masterdata_test {

using masterdatafiles::DateText;
using masterdatafiles::Item;
using masterdatafiles::ItemsXml;
using masterdatafiles::ItemXml;
using masterdatafiles::RsiName;
using tempdir::TempDir;

// Runs `fn` in a child process that has given up root for the user and group nobody (so file
// permissions apply) and returns what it returned. Empty with a failure note when the child could
// not be run.
std::string RunAsNobody(const std::function<std::string()>& fn);

}  // namespace position::masterdata_test
