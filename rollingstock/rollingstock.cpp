/*
 * Reads the unit's identity from the environment: the number and type are required and fatal when
 * unset, while the WEX2 type falls back to "NO".
 */
#include "rollingstock/rollingstock.h"

#include <cstdlib>

#include "pkg/logging/logger.h"
#include "pkg/stringutil/text_case.h"

namespace rollingstock {

std::string GetRollingStockNumber() {
  const char* value = std::getenv("VESK_RSU_NR");
  // The death tests show Fatal ending the process with status 1, so a null value is never
  // returned.
  if (value == nullptr) logging::Root().Fatal("No VESK_RSU_NR defined");
  return value;
}

std::string GetRollingStockRsuType() {
  const char* value = std::getenv("VESK_RSU_TYPE");
  if (value == nullptr) logging::Root().Fatal("no VESK_RSU_TYPE defined");
  return stringutil::ToUpper(value);
}

std::string GetRollingStockWex2Type() {
  const char* value = std::getenv("VESK_RSU_WEX2");
  // Only an unset variable gives "NO"; an empty value stays empty.
  return value != nullptr ? stringutil::ToUpper(value) : "NO";
}

}  // namespace rollingstock
