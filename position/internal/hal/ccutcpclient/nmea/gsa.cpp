#include "position/internal/hal/ccutcpclient/nmea/gsa.h"

#include "position/internal/hal/ccutcpclient/nmea/parser.h"

namespace nmea {

Decoded<GSA> newGSA(BaseSentence&& s) {
  Decoded<GSA> out;
  static_cast<BaseSentence&>(out.value) = std::move(s);
  Parser p(out.value);
  readGSA(p, out.value);
  out.error = p.Err();
  return out;
}

void readGSA(Parser& p, GSA& m) {
  p.AssertType("GSA");
  m.Mode = p.EnumString(0, "selection mode", {"A", "M"});
  // Fix type 1 ("no fix" in NMEA) is refused: only 0, 2 and 3 are taken.
  m.FixType = p.EnumString(1, "fix type", {"0", "2", "3"});
  m.PDOP = p.Float64(14, "pdop");
  m.HDOP = p.Float64(15, "hdop");
  m.VDOP = p.Float64(16, "vdop");
  if (p.FieldCount() > 17) m.SystemID = p.Int64(17, "system ID");
}

}  // namespace nmea
