#include "position/internal/hal/ccutcpclient/nmea/nmea_parser.h"

#include "position/internal/hal/ccutcpclient/nmea/parser.h"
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

// The decoded values of a sentence without its framed text, for GetType and the extraction
// operations, which need nothing else. Framing, dispatch and field reading are those of parse;
// only the copy of the sentence into the record's BaseSentence is left out.
struct Values {
  std::variant<std::monostate, GGA, GSA, RMC> record;  // empty exactly when parse gives none
  std::optional<errors::Error> error;
};

template <class Record>
Values readValues(const SentenceView& view, void (*read)(Parser&, Record&)) {
  Values out;
  Parser p(view);
  read(p, out.record.template emplace<Record>());
  out.error = p.Err();
  return out;
}

Values decodeValues(std::string_view raw) {
  SentenceView view;
  if (auto err = frameSentence(raw, view)) return {{}, std::move(err)};
  if (view.TooManyFields) {  // rare: take the owning path
    auto [sentence, err] = parse(raw);
    Values out{{}, std::move(err)};
    if (sentence) {
      std::visit([&out](const auto& record) { out.record = record; }, sentence->Record());
    }
    return out;
  }
  if (view.Raw.front() == '$') {
    if (view.Type == "GGA") return readValues<GGA>(view, readGGA);
    if (view.Type == "GSA") return readValues<GSA>(view, readGSA);
    if (view.Type == "RMC") return readValues<RMC>(view, readRMC);
  }
  return {{}, NotSupportedError(concat("", {view.Talker, view.Type}))};
}

// The extraction operations' values of a decoded record.
Decoded<Position> positionOf(const GGA& gga);
Decoded<HeadingSpeed> headingSpeedOf(const RMC& rmc);
Decoded<DOP> dopOf(const GSA& gsa);

// "GGA", "GSA" or "RMC" for a decoded record.
std::string_view typeOf(const Values& v) {
  if (std::holds_alternative<GGA>(v.record)) return "GGA";
  if (std::holds_alternative<GSA>(v.record)) return "GSA";
  if (std::holds_alternative<RMC>(v.record)) return "RMC";
  return "";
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
  Values v = decodeValues(sentence);
  if (v.error) return *std::move(v.error);
  return std::string(typeOf(v));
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
  Values v = decodeValues(sentence);
  if (v.error) return {{}, std::move(v.error)};
  const GGA* gga = std::get_if<GGA>(&v.record);
  if (gga == nullptr) return {{}, wrongType("ParseGGA", "GGA", typeOf(v), sentence)};
  return positionOf(*gga);
}

Decoded<HeadingSpeed> ParseRMC(std::string_view sentence) {
  Values v = decodeValues(sentence);
  if (v.error) return {{}, std::move(v.error)};
  const RMC* rmc = std::get_if<RMC>(&v.record);
  if (rmc == nullptr) return {{}, wrongType("ParseRmc", "RMC", typeOf(v), sentence)};
  return headingSpeedOf(*rmc);
}

Decoded<DOP> ParseGSA(std::string_view sentence) {
  Values v = decodeValues(sentence);
  if (v.error) return {{}, std::move(v.error)};
  const GSA* gsa = std::get_if<GSA>(&v.record);
  if (gsa == nullptr) return {{}, wrongType("ParseGsa", "GSA", typeOf(v), sentence)};
  return dopOf(*gsa);
}

std::string_view DecodedSentence::Type() const {
  if (std::holds_alternative<Decoded<Position>>(Values)) return "GGA";
  if (std::holds_alternative<Decoded<HeadingSpeed>>(Values)) return "RMC";
  if (std::holds_alternative<Decoded<DOP>>(Values)) return "GSA";
  return "";
}

DecodedSentence Decode(std::string_view sentence) {
  Values v = decodeValues(sentence);
  DecodedSentence out;
  if (v.error) {
    out.Error = std::move(v.error);
  } else if (const GGA* gga = std::get_if<GGA>(&v.record)) {
    out.Values = positionOf(*gga);
  } else if (const RMC* rmc = std::get_if<RMC>(&v.record)) {
    out.Values = headingSpeedOf(*rmc);
  } else if (const GSA* gsa = std::get_if<GSA>(&v.record)) {
    out.Values = dopOf(*gsa);
  }
  return out;
}

namespace {

Decoded<Position> positionOf(const GGA& gga) {
  Position p;
  p.Time = gga.Time.ToZuluTime();
  p.Satellites = gga.NumSatellites;
  p.Latitude = gga.Latitude;
  p.Longitude = gga.Longitude;
  p.Elevation = gga.Altitude;
  p.FixQuality = gga.FixQuality;
  p.HDOP = gga.HDOP;
  return {std::move(p), std::nullopt};
}

Decoded<HeadingSpeed> headingSpeedOf(const RMC& r) {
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

Decoded<DOP> dopOf(const GSA& gsa) {
  DOP d;
  d.PDOP = gsa.PDOP;
  d.HDOP = gsa.HDOP;
  d.VDOP = gsa.VDOP;
  d.convFixType(gsa);
  return {std::move(d), std::nullopt};
}

}  // namespace

}  // namespace nmea
