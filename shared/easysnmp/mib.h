// Resolving full symbol names ("MODULE::symbol") to object identifiers from the MIB module files
// of one directory.
#pragma once

#include <string>
#include <vector>

#include "shared/easysnmp/value.h"
#include "shared/errors/result.h"

namespace position::easysnmp {

inline constexpr const char* kMibDirectory = "/usr/share/snmp/mibs";
inline constexpr const char* kMibModule = "STADLER-IM-MIB";

// Loads STADLER-IM-MIB with its imports from `mibDirectory` (the only directory searched) and
// returns the SymbolOIDs of `symbols` in ascending OID order, or "not all symbols found".
errors::Result<std::vector<SymbolOid>> LoadOidsOf(const std::vector<std::string>& symbols,
                                                  const std::string& mibDirectory = kMibDirectory);

}  // namespace position::easysnmp
