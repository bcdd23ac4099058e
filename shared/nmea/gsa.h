// GSA: dilution of precision and fix mode. The satellite numbers it carries are not kept.
#pragma once

#include <cstdint>
#include <string>

#include "shared/nmea/parser.h"
#include "shared/nmea/sentence.h"
#include "shared/nmea/types.h"

namespace position::nmea {

// The decoded fields of a GSA sentence; `Text` as for GGAFields.
template <class Text>
struct GSAFields {
  Text mode;     // selection mode "A" or "M", or empty
  Text fixType;  // "0", "2" or "3", or empty
  double pdop = 0;
  double hdop = 0;
  double vdop = 0;
  std::int64_t systemId = 0;  // 0 when absent or empty
};

struct GSA : BaseSentence, GSAFields<std::string> {};

// Decodes the fields of a framed GSA sentence; the record is returned in every case.
Decoded<GSA> NewGSA(BaseSentence&& s);

// Reads the GSA fields of the sentence behind `p` into `m`; NewGSA and the decoder's hot path
// share it.
template <class Text>
void ReadGSA(Parser& p, GSAFields<Text>& m) {
  p.AssertType("GSA");
  m.mode = Text(p.EnumString(0, "selection mode", {"A", "M"}));
  // Fix type 1 ("no fix" in NMEA) is refused: only 0, 2 and 3 are taken.
  m.fixType = Text(p.EnumString(1, "fix type", {"0", "2", "3"}));
  m.pdop = p.Float64(14, "pdop");
  m.hdop = p.Float64(15, "hdop");
  m.vdop = p.Float64(16, "vdop");
  if (p.FieldCount() > 17) m.systemId = p.Int64(17, "system ID");
}

}  // namespace position::nmea
