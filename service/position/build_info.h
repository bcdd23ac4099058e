// The build's identity, fixed when the program is built.
#pragma once

namespace position::buildinfo {

// The package version, which is the project's (for example "0.1.0"), and the day of the build
// (for example "20261217").
extern const char* const Version;
extern const char* const BuildDate;

}  // namespace position::buildinfo
