#include "shared/nmea/gga.h"

namespace position::nmea {

Decoded<GGA> NewGGA(BaseSentence&& s) {
  Decoded<GGA> out;
  static_cast<BaseSentence&>(out.value) = std::move(s);
  Parser p(out.value);
  ReadGGA(p, out.value);
  out.error = p.TakeErr();
  return out;
}

}  // namespace position::nmea
