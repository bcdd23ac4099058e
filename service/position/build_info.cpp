#include "service/position/build_info.h"

namespace position::buildinfo {

// POSITION_VERSION and POSITION_BUILD_DATE come from the build (see CMakeLists.txt).
const char* const Version = POSITION_VERSION;
const char* const BuildDate = POSITION_BUILD_DATE;

}  // namespace position::buildinfo
