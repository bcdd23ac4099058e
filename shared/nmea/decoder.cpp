#include "shared/nmea/decoder.h"

#include <chrono>
#include <cmath>

#include "shared/nmea/text.h"

namespace position::nmea {

errors::Error NotSupportedError(const FramedSentence& sentence) {
  const std::string prefix = Concat("", {sentence.talker, sentence.type});
  return errors::Error(Concat("", {"nmea: sentence prefix '", prefix, "' not supported"}),
                       errors::Kind::kNotSupported, prefix);
}

std::optional<std::string> NotSupportedPrefix(const errors::Error& err) {
  const errors::Error* e = err.Find(errors::Kind::kNotSupported);
  if (e == nullptr) return std::nullopt;
  return e->Detail();
}

std::optional<errors::Error> FrameInScratch(std::string_view sentence,
                                            const FramedSentence*& framed) {
  // Reused: a framed sentence holds many field views, and a fresh one would be cleared for every
  // sentence. Nothing refers to it once the fields are read.
  thread_local FramedSentence scratch;
  framed = &scratch;
  return FrameSentence(sentence, scratch);
}

std::string_view DecodedSentence::Type() const {
  if (std::holds_alternative<GGA>(fields)) return "GGA";
  if (std::holds_alternative<GSA>(fields)) return "GSA";
  if (std::holds_alternative<RMC>(fields)) return "RMC";
  return "";
}

DecodedSentence Decode(std::string_view sentence) {
  DecodedSentence out;
  out.error = Decode(sentence, [&out](const auto& fields) { out.fields = fields; });
  return out;
}

errors::Result<std::string> GetType(std::string_view sentence) {
  DecodedSentence decoded = Decode(sentence);
  if (decoded.error) return *std::move(decoded.error);
  return std::string(decoded.Type());
}

Position PositionOf(const GGA& gga) {
  Position p;
  p.time = gga.time.ToZuluTime();
  p.satellites = gga.numSatellites;
  p.latitude = gga.latitude;
  p.longitude = gga.longitude;
  p.elevation = gga.altitude;
  p.fixQuality = gga.fixQuality;
  p.hdop = gga.hdop;
  return p;
}

Decoded<HeadingSpeed> HeadingSpeedOf(const RMC& rmc) {
  Decoded<HeadingSpeed> out;
  HeadingSpeed& hs = out.value;
  hs.heading = rmc.course;
  // Knots to km/h, kept to three decimals (halves away from zero).
  hs.speed = std::round(1.852 * rmc.speed * 1000) / 1000;
  // A fraction that rounds up to 1000 ms (from 4 or more digits, .9995 and above) is carried into
  // the next second.
  const int carry = rmc.time.millisecond / 1000;
  if (auto dateTime = DateTimeOf(rmc.date, rmc.time, rmc.time.millisecond % 1000)) {
    hs.dateTime = *dateTime + std::chrono::seconds(carry);
  } else {
    out.error = std::move(dateTime).error();
  }
  if (rmc.validity != "A") out.error = errors::Error("no valid RMC record");
  return out;
}

DOP DopOf(const GSA& gsa) {
  DOP d{.pdop = gsa.pdop, .hdop = gsa.hdop, .vdop = gsa.vdop, .mode = {}};
  if (gsa.fixType == "0") {
    d.mode = "NoFix";
  } else if (gsa.fixType == "2") {
    d.mode = "2D";
  } else if (gsa.fixType == "3") {
    d.mode = "3D";
  }
  return d;
}

namespace {

// The values that `extract` takes from the fields of `sentence` when it decodes to `Fields`; else
// the zero record with the decoding error, or with an error naming the actual type.
template <class Fields, class Value, class Extract>
Decoded<Value> DecodeAs(std::string_view sentence, std::string_view operation,
                        std::string_view type, Extract extract) {
  DecodedSentence decoded = Decode(sentence);
  if (decoded.error) return {Value{}, std::move(decoded.error)};
  const Fields* fields = std::get_if<Fields>(&decoded.fields);
  if (fields == nullptr) {
    return {Value{},
            errors::Error(Concat("", {operation, " expected Type ", type, ", not [", decoded.Type(),
                                      "] for sentence [", sentence, "]"}))};
  }
  return extract(*fields);
}

}  // namespace

Decoded<Position> ParseGGA(std::string_view sentence) {
  return DecodeAs<GGA, Position>(sentence, "ParseGGA", "GGA", [](const GGA& gga) {
    return Decoded<Position>{PositionOf(gga), std::nullopt};
  });
}

Decoded<HeadingSpeed> ParseRMC(std::string_view sentence) {
  return DecodeAs<RMC, HeadingSpeed>(sentence, "ParseRmc", "RMC", HeadingSpeedOf);
}

Decoded<DOP> ParseGSA(std::string_view sentence) {
  return DecodeAs<GSA, DOP>(sentence, "ParseGsa", "GSA", [](const GSA& gsa) {
    return Decoded<DOP>{DopOf(gsa), std::nullopt};
  });
}

errors::Result<void> ValidatePosition(const Position& p) {
  if (p.fixQuality.empty() || p.fixQuality == "0") {
    return errors::Error("invalid or empty fix quality");
  }
  if (p.satellites < 4) return errors::Error("number of satellites should be at least 4");
  return {};
}

}  // namespace position::nmea
