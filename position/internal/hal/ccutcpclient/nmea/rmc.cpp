/*
 * Decodes RMC sentences into records that own their framed text. newRMC moves the framed sentence
 * into the record first and points the Parser at that copy, so every field read refers to storage
 * returned with the result. The parser's first error, if any, becomes the error of the result.
 */
#include "position/internal/hal/ccutcpclient/nmea/rmc.h"

#include "position/internal/hal/ccutcpclient/nmea/parser.h"

namespace nmea {

Decoded<RMC> newRMC(BaseSentence&& s) {
  Decoded<RMC> out;
  static_cast<BaseSentence&>(out.value) = std::move(s);
  Parser p(out.value);
  readRMC(p, out.value);
  out.error = p.Err();
  return out;
}

void readRMC(Parser& p, RMC& m) {
  p.AssertType("RMC");
  m.Time = p.Time(0, "time");
  m.Validity = p.EnumString(1, "validity", {"A", "V"});
  m.Latitude = p.LatLong(2, 3, "latitude", Axis::Latitude);
  m.Longitude = p.LatLong(4, 5, "longitude", Axis::Longitude);
  m.Speed = p.Float64(6, "speed");
  m.Course = p.Float64(7, "course");
  m.Date = p.Date(8, "date");
  m.Variation = p.Float64(9, "variation");
  // A "W" direction turns the variation negative; "E" or an empty direction leaves it as read.
  if (p.EnumString(10, "direction", {"W", "E"}) == "W") m.Variation = -m.Variation;
  // Fields 11 and 12 are read only when present, so shorter sentences decode without error.
  if (p.FieldCount() > 11) m.FFAMode = p.String(11, "FAA mode");
  if (p.FieldCount() > 12) {
    m.NavStatus = p.EnumString(12, "navigation status", {"A", "D", "E", "M", "S", "N", "V"});
  }
}

}  // namespace nmea
