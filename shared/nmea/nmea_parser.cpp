#include "shared/nmea/nmea_parser.h"

#include "shared/nmea/parser.h"
#include "shared/nmea/utils.h"

namespace position::nmea {

namespace {

errors::Error WrongType(std::string_view operation, std::string_view expected,
                        std::string_view actual, std::string_view sentence) {
  return errors::Error(Concat("", {operation, " expected Type ", expected, ", not [", actual,
                                   "] for sentence [", sentence, "]"}));
}

template <class Record>
Decoded<std::optional<Sentence>> AsSentence(Decoded<Record>&& d) {
  Decoded<std::optional<Sentence>> out;
  out.value.emplace(std::move(d.value));
  out.error = std::move(d.error);
  return out;
}

// The extraction operations' values of decoded fields, filled into `out` (a fresh record) where
// the caller keeps them: no copy of the values on the way.
void PositionOf(const GGAFields<std::string_view>& gga, Decoded<Position>& out);
void HeadingSpeedOf(const RMCFields<std::string_view>& rmc, Decoded<HeadingSpeed>& out);
void DopOf(const GSAFields<std::string_view>& gsa, Decoded<DOP>& out);

// Reads the fields of a framed sentence with `read` and, when they read without an error, fills
// the values that `of` gives into `out`.
template <class Fields, class Value, class Framed>
void DecodeAs(const Framed& framed, void (*read)(Parser&, Fields&),
              void (*of)(const Fields&, Decoded<Value>&), DecodedSentence& out) {
  Parser p(framed);
  Fields fields;
  read(p, fields);
  if (std::optional<errors::Error> err = p.TakeErr()) {
    out.error = std::move(err);
    return;
  }
  of(fields, out.values.template emplace<Decoded<Value>>());
}

// Decode of a framed sentence (a SentenceView or a BaseSentence), with the dispatch of Parse.
template <class Framed>
void DecodeFramed(const Framed& framed, DecodedSentence& out) {
  using View = std::string_view;
  if (framed.raw.front() == '$') {
    if (framed.type == "GGA") return DecodeAs(framed, ReadGGA<View>, PositionOf, out);
    if (framed.type == "GSA") return DecodeAs(framed, ReadGSA<View>, DopOf, out);
    if (framed.type == "RMC") return DecodeAs(framed, ReadRMC<View>, HeadingSpeedOf, out);
  }
  out.error = NotSupportedError(Concat("", {framed.talker, framed.type}));
}

}  // namespace

Decoded<std::optional<Sentence>> Parse(std::string_view raw) {
  auto framed = ParseSentence(raw);
  if (!framed) return {std::nullopt, std::move(framed).error()};
  BaseSentence& s = *framed;
  if (s.raw.front() == '$') {
    if (s.type == "GGA") return AsSentence(NewGGA(std::move(s)));
    if (s.type == "GSA") return AsSentence(NewGSA(std::move(s)));
    if (s.type == "RMC") return AsSentence(NewRMC(std::move(s)));
  }
  return {std::nullopt, NotSupportedError(s.Prefix())};
}

errors::Result<std::string> GetType(std::string_view sentence) {
  DecodedSentence decoded = Decode(sentence);
  if (decoded.error) return *std::move(decoded.error);
  return std::string(decoded.Type());
}

errors::Result<void> ValidatePosition(const Position& p) {
  if (p.fixQuality.empty() || p.fixQuality == "0") {
    return errors::Error("invalid or empty fix quality");
  }
  if (p.satellites < 4) return errors::Error("number of satellites should be at least 4");
  return {};
}

void DOP::SetModeFromFixType(std::string_view fixType) {
  if (fixType == "0") {
    mode = "NoFix";
  } else if (fixType == "2") {
    mode = "2D";
  } else if (fixType == "3") {
    mode = "3D";
  }
}

namespace {

// The values of `sentence` when it decodes to type `type`; else the decoding error, or the error
// naming the actual type.
template <class Value>
Decoded<Value> Extract(std::string_view sentence, std::string_view operation,
                       std::string_view type) {
  DecodedSentence decoded = Decode(sentence);
  if (decoded.error) return {Value{}, std::move(decoded.error)};
  if (auto* values = std::get_if<Decoded<Value>>(&decoded.values)) return std::move(*values);
  return {Value{}, WrongType(operation, type, decoded.Type(), sentence)};
}

}  // namespace

Decoded<Position> ParseGGA(std::string_view sentence) {
  return Extract<Position>(sentence, "ParseGGA", "GGA");
}

Decoded<HeadingSpeed> ParseRMC(std::string_view sentence) {
  return Extract<HeadingSpeed>(sentence, "ParseRmc", "RMC");
}

Decoded<DOP> ParseGSA(std::string_view sentence) {
  return Extract<DOP>(sentence, "ParseGsa", "GSA");
}

std::string_view DecodedSentence::Type() const {
  if (std::holds_alternative<Decoded<Position>>(values)) return "GGA";
  if (std::holds_alternative<Decoded<HeadingSpeed>>(values)) return "RMC";
  if (std::holds_alternative<Decoded<DOP>>(values)) return "GSA";
  return "";
}

DecodedSentence Decode(std::string_view sentence) {
  DecodedSentence out;
  // Scratch space of the thread, reused: a view holds many fields, and a fresh one would be
  // cleared for every sentence. Nothing refers to it once the fields are read.
  thread_local SentenceView view;
  if (std::optional<errors::Error> err = FrameSentence(sentence, view)) {
    out.error = std::move(err);
  } else if (!view.tooManyFields) {
    DecodeFramed(view, out);
  } else {
    // Rare: more fields than a view holds. They are read from the owning framing, which cannot
    // fail where the view's just succeeded.
    DecodeFramed(*ParseSentence(sentence), out);
  }
  return out;
}

namespace {

void PositionOf(const GGAFields<std::string_view>& gga, Decoded<Position>& out) {
  Position& p = out.value;
  p.time = gga.time.ToZuluTime();
  p.satellites = gga.numSatellites;
  p.latitude = gga.latitude;
  p.longitude = gga.longitude;
  p.elevation = gga.altitude;
  p.fixQuality = gga.fixQuality;
  p.hdop = gga.hdop;
}

// The point in time of an RMC's date and time read from their zero-padded texts, which words the
// error of a date or time out of range.
errors::Result<std::chrono::system_clock::time_point> DateTimeOfTexts(
    const RMCFields<std::string_view>& r, int millis) {
  ShortText date;
  date.ZeroPadded(r.date.dd, 2).ZeroPadded(r.date.mm, 2).ZeroPadded(r.date.yy, 2);
  ShortText time;
  time.ZeroPadded(r.time.hour, 2).ZeroPadded(r.time.minute, 2).ZeroPadded(r.time.second, 2);
  time.Char('.').ZeroPadded(millis, 3);
  return ParseDateTimeIso8601Zulu(date.View(), time.View());
}

void HeadingSpeedOf(const RMCFields<std::string_view>& r, Decoded<HeadingSpeed>& out) {
  HeadingSpeed& hs = out.value;
  hs.heading = r.course;
  hs.speed = RoundToThreeDecimals(1.852 * r.speed);

  // A fraction that rounds up to 1000 ms (from 4 or more digits, .9995 and above) is carried into
  // the next second; written as ".1000" it would read as 100 ms.
  const int carry = r.time.millisecond / 1000;
  const int millis = r.time.millisecond % 1000;
  std::optional<std::chrono::system_clock::time_point> plain;
  if (FitsTwoDigits(r.date.dd) && FitsTwoDigits(r.date.mm) && FitsTwoDigits(r.date.yy) &&
      FitsTwoDigits(r.time.hour) && FitsTwoDigits(r.time.minute) && FitsTwoDigits(r.time.second) &&
      millis >= 0) {
    plain = PlainDateTime(r.date.dd, r.date.mm, r.date.yy, r.time.hour, r.time.minute,
                          r.time.second, millis);
  }
  if (plain) {
    hs.dateTime = *plain + std::chrono::seconds(carry);
  } else if (auto dateTime = DateTimeOfTexts(r, millis)) {
    hs.dateTime = *dateTime + std::chrono::seconds(carry);
  } else {
    out.error = std::move(dateTime).error();
  }
  if (r.validity != "A") out.error = errors::Error("no valid RMC record");
}

void DopOf(const GSAFields<std::string_view>& gsa, Decoded<DOP>& out) {
  DOP& d = out.value;
  d.pdop = gsa.pdop;
  d.hdop = gsa.hdop;
  d.vdop = gsa.vdop;
  d.SetModeFromFixType(gsa.fixType);
}

}  // namespace

}  // namespace position::nmea
