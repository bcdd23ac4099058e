// The build's identity, fixed when the program is built and printed exactly as stored.
#pragma once

namespace position::buildinfo {

// For example "'0.1.0_20230627141657'" and "'20230627'": the build puts the quotes in.
extern const char* const Version;
extern const char* const BuildDate;

}  // namespace position::buildinfo
