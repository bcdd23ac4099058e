// GSA: dilution of precision and fix mode. The satellite numbers it carries are not kept.
#pragma once

#include <cstdint>
#include <string>

#include "position/internal/hal/ccutcpclient/nmea/sentence.h"
#include "position/internal/hal/ccutcpclient/nmea/types.h"

namespace nmea {

struct GSA : BaseSentence {
  std::string Mode;     // selection mode "A" or "M", or empty
  std::string FixType;  // "0", "2" or "3", or empty
  double PDOP = 0;
  double HDOP = 0;
  double VDOP = 0;
  std::int64_t SystemID = 0;  // 0 when absent or empty
};

// Decodes the fields of a framed GSA sentence; the record is returned in every case.
Decoded<GSA> newGSA(BaseSentence&& s);

class Parser;
// Reads the GSA fields of the sentence behind `p` into `m`, leaving its BaseSentence part alone;
// newGSA and the decoder's hot path share it.
void readGSA(Parser& p, GSA& m);

}  // namespace nmea
