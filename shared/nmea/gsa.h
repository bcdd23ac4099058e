// GSA: dilution of precision and fix mode. The satellite numbers it carries are not kept.
#pragma once

#include <cstdint>
#include <string_view>

#include "shared/nmea/field_reader.h"

namespace position::nmea {

// The fields of a GSA sentence as read; the texts are views into the sentence.
struct GSA {
  std::string_view mode;     // selection mode "A" or "M", or empty
  std::string_view fixType;  // "0", "2" or "3", or empty
  double pdop = 0;
  double hdop = 0;
  double vdop = 0;
  std::int64_t systemId = 0;  // 0 when absent or empty
};

// The data fields every GSA has; NMEA 4.1 adds the system ID.
inline constexpr size_t kGsaFields = 17;

// Reads the fields of a GSA into `gsa`.
void ReadGSA(FieldReader& fields, GSA& gsa);

}  // namespace position::nmea
