#include "shared/nmea/rmc.h"

namespace position::nmea {

Decoded<RMC> NewRMC(BaseSentence&& s) {
  Decoded<RMC> out;
  static_cast<BaseSentence&>(out.value) = std::move(s);
  Parser p(out.value);
  ReadRMC(p, out.value);
  out.error = p.TakeErr();
  return out;
}

}  // namespace position::nmea
