/*
 * Moves the framed sentence into the record's base, reads the GGA fields, then keeps the parser's
 * error.
 */
#include "position/internal/hal/ccutcpclient/nmea/gga.h"

namespace nmea {

Decoded<GGA> newGGA(BaseSentence&& s) {
  Decoded<GGA> out;
  static_cast<BaseSentence&>(out.value) = std::move(s);
  Parser p(out.value);
  readGGA(p, out.value);
  out.error = p.TakeErr();
  return out;
}

}  // namespace nmea
