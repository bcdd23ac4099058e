// The identity of the rolling-stock unit the service runs on, from the variables the on-board
// platform sets for every service.
#pragma once

#include <string>

namespace rollingstock {

// VESK_RSU_NR exactly as set (possibly empty); not set: fatal "No VESK_RSU_NR defined".
std::string GetRollingStockNumber();
// VESK_RSU_TYPE in upper case; not set: fatal "no VESK_RSU_TYPE defined".
std::string GetRollingStockRsuType();
// VESK_RSU_WEX2 in upper case (possibly empty); not set: "NO".
std::string GetRollingStockWex2Type();

}  // namespace rollingstock
