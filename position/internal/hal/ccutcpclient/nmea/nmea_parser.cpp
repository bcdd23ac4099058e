#include "position/internal/hal/ccutcpclient/nmea/nmea_parser.h"

#include "position/internal/hal/ccutcpclient/nmea/parser.h"
#include "position/internal/hal/ccutcpclient/nmea/utils.h"

namespace nmea {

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

// The decoded fields of a sentence as views into its text, for GetType, the extraction operations
// and Decode, which need nothing else. Framing, dispatch and field reading are those of Parse;
// only the copies of the sentence and its fields into owned records are left out.
using FieldViews = std::variant<std::monostate, GGAFields<std::string_view>,
                                GSAFields<std::string_view>, RMCFields<std::string_view>>;
struct Values {
  FieldViews record;  // empty exactly when Parse gives none
  std::optional<errors::Error> error;
};

// The fields of a framed sentence (a SentenceView or a BaseSentence), as Parse dispatches them.
template <class Framed>
Values ReadFields(const Framed& framed) {
  Values out;
  if (framed.raw.front() == '$') {
    Parser p(framed);
    if (framed.type == "GGA") {
      ReadGGA(p, out.record.template emplace<GGAFields<std::string_view>>());
    } else if (framed.type == "GSA") {
      ReadGSA(p, out.record.template emplace<GSAFields<std::string_view>>());
    } else if (framed.type == "RMC") {
      ReadRMC(p, out.record.template emplace<RMCFields<std::string_view>>());
    }
    out.error = p.TakeErr();
  }
  if (std::holds_alternative<std::monostate>(out.record)) {
    out.error = NotSupportedError(Concat("", {framed.talker, framed.type}));
  }
  return out;
}

// Calls use(const Values&) with the decoded fields of `raw`, which stay valid during the call.
template <class Use>
decltype(auto) WithValues(std::string_view raw, Use&& use) {
  // Scratch space of the thread, reused: a view holds many fields, and a fresh one would be
  // cleared for every sentence. Nothing refers to it once the fields are read.
  thread_local SentenceView view;
  if (auto err = FrameSentence(raw, view)) return use(Values{{}, std::move(err)});
  if (!view.tooManyFields) return use(ReadFields(view));
  // Rare: more fields than a view holds. They are read from the owning framing, which lives until
  // `use` returns; framing cannot fail where it just succeeded.
  const errors::Result<BaseSentence> owned = ParseSentence(raw);
  return use(ReadFields(*owned));
}

// The extraction operations' values of decoded fields, filled into `out` (a fresh record) where
// the caller keeps them: no copy of the values on the way.
void PositionOf(const GGAFields<std::string_view>& gga, Decoded<Position>& out);
void HeadingSpeedOf(const RMCFields<std::string_view>& rmc, Decoded<HeadingSpeed>& out);
void DopOf(const GSAFields<std::string_view>& gsa, Decoded<DOP>& out);

// "GGA", "GSA" or "RMC" for decoded fields.
std::string_view TypeOf(const Values& v) {
  if (std::holds_alternative<GGAFields<std::string_view>>(v.record)) return "GGA";
  if (std::holds_alternative<GSAFields<std::string_view>>(v.record)) return "GSA";
  if (std::holds_alternative<RMCFields<std::string_view>>(v.record)) return "RMC";
  return "";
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
  return WithValues(sentence, [](const Values& v) -> errors::Result<std::string> {
    if (v.error) return *v.error;
    return std::string(TypeOf(v));
  });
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

// What `of` gives for the fields of `sentence` when they are of type `type`; else the decoding
// error, or the error naming the actual type.
template <class Fields, class Value>
Decoded<Value> Extract(std::string_view sentence, std::string_view operation, std::string_view type,
                       void (*of)(const Fields&, Decoded<Value>&)) {
  Decoded<Value> out;
  WithValues(sentence, [&](const Values& v) {
    if (v.error) {
      out.error = v.error;
    } else if (const Fields* fields = std::get_if<Fields>(&v.record)) {
      of(*fields, out);
    } else {
      out.error = WrongType(operation, type, TypeOf(v), sentence);
    }
  });
  return out;
}

}  // namespace

Decoded<Position> ParseGGA(std::string_view sentence) {
  return Extract(sentence, "ParseGGA", "GGA", PositionOf);
}

Decoded<HeadingSpeed> ParseRMC(std::string_view sentence) {
  return Extract(sentence, "ParseRmc", "RMC", HeadingSpeedOf);
}

Decoded<DOP> ParseGSA(std::string_view sentence) {
  return Extract(sentence, "ParseGsa", "GSA", DopOf);
}

std::string_view DecodedSentence::Type() const {
  if (std::holds_alternative<Decoded<Position>>(values)) return "GGA";
  if (std::holds_alternative<Decoded<HeadingSpeed>>(values)) return "RMC";
  if (std::holds_alternative<Decoded<DOP>>(values)) return "GSA";
  return "";
}

DecodedSentence Decode(std::string_view sentence) {
  DecodedSentence out;
  WithValues(sentence, [&out](const Values& v) {
    if (v.error) {
      out.error = v.error;
    } else if (const auto* gga = std::get_if<GGAFields<std::string_view>>(&v.record)) {
      PositionOf(*gga, out.values.emplace<Decoded<Position>>());
    } else if (const auto* rmc = std::get_if<RMCFields<std::string_view>>(&v.record)) {
      HeadingSpeedOf(*rmc, out.values.emplace<Decoded<HeadingSpeed>>());
    } else if (const auto* gsa = std::get_if<GSAFields<std::string_view>>(&v.record)) {
      DopOf(*gsa, out.values.emplace<Decoded<DOP>>());
    }
  });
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
  auto twoDigits = [](int v) { return v >= 0 && v <= 99; };
  std::optional<std::chrono::system_clock::time_point> plain;
  if (twoDigits(r.date.dd) && twoDigits(r.date.mm) && twoDigits(r.date.yy) &&
      twoDigits(r.time.hour) && twoDigits(r.time.minute) && twoDigits(r.time.second) &&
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

}  // namespace nmea
