#include "shared/nmea/gsa.h"

namespace position::nmea {

Decoded<GSA> NewGSA(BaseSentence&& s) {
  Decoded<GSA> out;
  static_cast<BaseSentence&>(out.value) = std::move(s);
  Parser p(out.value);
  ReadGSA(p, out.value);
  out.error = p.TakeErr();
  return out;
}

}  // namespace position::nmea
