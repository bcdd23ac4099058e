#include "position/internal/hal/ccutcpclient/nmea/nmea_parser.h"

#include "position/internal/hal/ccutcpclient/nmea/utils.h"

namespace nmea {

namespace {

errors::Error wrongType(std::string_view operation, std::string_view expected,
                        std::string_view actual, std::string_view sentence) {
  return errors::Error(concat("", {operation, " expected Type ", expected, ", not [", actual,
                                   "] for sentence [", sentence, "]"}));
}

template <class Record>
Decoded<std::optional<Sentence>> decoded(Decoded<Record>&& d) {
  Decoded<std::optional<Sentence>> out;
  out.value.emplace(std::move(d.value));
  out.error = std::move(d.error);
  return out;
}

}  // namespace

Decoded<std::optional<Sentence>> parse(std::string_view raw) {
  auto framed = parseSentence(raw);
  if (!framed) return {std::nullopt, std::move(framed).error()};
  BaseSentence& s = *framed;
  if (s.Raw.front() == '$') {
    if (s.Type == "GGA") return decoded(newGGA(std::move(s)));
    if (s.Type == "GSA") return decoded(newGSA(std::move(s)));
    if (s.Type == "RMC") return decoded(newRMC(std::move(s)));
  }
  return {std::nullopt, NotSupportedError(s.Prefix())};
}

errors::Result<std::string> GetType(std::string_view sentence) {
  auto [decodedSentence, err] = parse(sentence);
  if (err) return *std::move(err);
  return decodedSentence->DataType();
}

errors::Result<void> Position::Validate() const {
  if (FixQuality.empty() || FixQuality == "0") {
    return errors::Error("invalid or empty fix quality");
  }
  if (Satellites < 4) return errors::Error("number of satellites should be at least 4");
  return {};
}

void DOP::convFixType(const GSA& gsa) {
  if (gsa.FixType == "0") {
    Mode = "NoFix";
  } else if (gsa.FixType == "2") {
    Mode = "2D";
  } else if (gsa.FixType == "3") {
    Mode = "3D";
  }
}

Decoded<Position> ParseGGA(std::string_view sentence) {
  auto [decodedSentence, err] = parse(sentence);
  if (err || !decodedSentence) return {{}, std::move(err)};
  const GGA* gga = decodedSentence->As<GGA>();
  if (gga == nullptr) {
    return {{}, wrongType("ParseGGA", "GGA", decodedSentence->DataType(), sentence)};
  }
  Position p;
  p.Time = gga->Time.ToZuluTime();
  p.Satellites = gga->NumSatellites;
  p.Latitude = gga->Latitude;
  p.Longitude = gga->Longitude;
  p.Elevation = gga->Altitude;
  p.FixQuality = gga->FixQuality;
  p.HDOP = gga->HDOP;
  return {std::move(p), std::nullopt};
}

Decoded<HeadingSpeed> ParseRMC(std::string_view sentence) {
  auto [decodedSentence, err] = parse(sentence);
  if (err || !decodedSentence) return {{}, std::move(err)};
  const RMC* rmc = decodedSentence->As<RMC>();
  if (rmc == nullptr) {
    return {{}, wrongType("ParseRmc", "RMC", decodedSentence->DataType(), sentence)};
  }
  const RMC& r = *rmc;
  HeadingSpeed hs;
  hs.Heading = r.Course;
  hs.Speed = roundToThreeDecimals(1.852 * r.Speed);

  ShortText date;
  date.ZeroPadded(r.Date.DD, 2).ZeroPadded(r.Date.MM, 2).ZeroPadded(r.Date.YY, 2);
  // A fraction that rounds up to 1000 ms (from 4 or more digits, .9995 and above) is carried into
  // the next second; written as ".1000" it would read as 100 ms.
  const int carry = r.Time.Millisecond / 1000;
  ShortText time;
  time.ZeroPadded(r.Time.Hour, 2).ZeroPadded(r.Time.Minute, 2).ZeroPadded(r.Time.Second, 2);
  time.Char('.').ZeroPadded(r.Time.Millisecond % 1000, 3);

  auto dateTime = ParseDateTimeIso8601Zulu(date.View(), time.View());
  if (dateTime) hs.DateTime = *dateTime + std::chrono::seconds(carry);
  if (r.Validity != "A") return {std::move(hs), errors::Error("no valid RMC record")};
  if (!dateTime) return {std::move(hs), std::move(dateTime).error()};
  return {std::move(hs), std::nullopt};
}

Decoded<DOP> ParseGSA(std::string_view sentence) {
  auto [decodedSentence, err] = parse(sentence);
  if (err || !decodedSentence) return {{}, std::move(err)};
  const GSA* gsa = decodedSentence->As<GSA>();
  if (gsa == nullptr) {
    return {{}, wrongType("ParseGsa", "GSA", decodedSentence->DataType(), sentence)};
  }
  DOP d;
  d.PDOP = gsa->PDOP;
  d.HDOP = gsa->HDOP;
  d.VDOP = gsa->VDOP;
  d.convFixType(*gsa);
  return {std::move(d), std::nullopt};
}

}  // namespace nmea
