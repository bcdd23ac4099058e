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

// The decoded fields of a sentence as views into its text, for GetType, the extraction operations
// and Decode, which need nothing else. Framing, dispatch and field reading are those of parse;
// only the copies of the sentence and its fields into owned records are left out.
using FieldViews = std::variant<std::monostate, GGAFields<std::string_view>,
                                GSAFields<std::string_view>, RMCFields<std::string_view>>;
struct Values {
  FieldViews record;  // empty exactly when parse gives none
  std::optional<errors::Error> error;
};

// The fields of a framed sentence (a SentenceView or a BaseSentence), as parse dispatches them.
template <class Framed>
Values readFields(const Framed& framed) {
  Values out;
  if (framed.Raw.front() == '$') {
    Parser p(framed);
    if (framed.Type == "GGA") {
      readGGA(p, out.record.template emplace<GGAFields<std::string_view>>());
    } else if (framed.Type == "GSA") {
      readGSA(p, out.record.template emplace<GSAFields<std::string_view>>());
    } else if (framed.Type == "RMC") {
      readRMC(p, out.record.template emplace<RMCFields<std::string_view>>());
    }
    out.error = p.TakeErr();
  }
  if (std::holds_alternative<std::monostate>(out.record)) {
    out.error = NotSupportedError(concat("", {framed.Talker, framed.Type}));
  }
  return out;
}

// Calls use(const Values&) with the decoded fields of `raw`, which stay valid during the call.
template <class Use>
decltype(auto) withValues(std::string_view raw, Use&& use) {
  // Scratch space of the thread, reused: a view holds many fields, and a fresh one would be
  // cleared for every sentence. Nothing refers to it once the fields are read.
  thread_local SentenceView view;
  if (auto err = frameSentence(raw, view)) return use(Values{{}, std::move(err)});
  if (!view.TooManyFields) return use(readFields(view));
  // Rare: more fields than a view holds. They are read from the owning framing, which lives until
  // `use` returns; framing cannot fail where it just succeeded.
  const errors::Result<BaseSentence> owned = parseSentence(raw);
  return use(readFields(*owned));
}

// The extraction operations' values of decoded fields, filled into `out` (a fresh record) where
// the caller keeps them: no copy of the values on the way.
void positionOf(const GGAFields<std::string_view>& gga, Decoded<Position>& out);
void headingSpeedOf(const RMCFields<std::string_view>& rmc, Decoded<HeadingSpeed>& out);
void dopOf(const GSAFields<std::string_view>& gsa, Decoded<DOP>& out);

// "GGA", "GSA" or "RMC" for decoded fields.
std::string_view typeOf(const Values& v) {
  if (std::holds_alternative<GGAFields<std::string_view>>(v.record)) return "GGA";
  if (std::holds_alternative<GSAFields<std::string_view>>(v.record)) return "GSA";
  if (std::holds_alternative<RMCFields<std::string_view>>(v.record)) return "RMC";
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
  return withValues(sentence, [](const Values& v) -> errors::Result<std::string> {
    if (v.error) return *v.error;
    return std::string(typeOf(v));
  });
}

errors::Result<void> Position::Validate() const {
  if (FixQuality.empty() || FixQuality == "0") {
    return errors::Error("invalid or empty fix quality");
  }
  if (Satellites < 4) return errors::Error("number of satellites should be at least 4");
  return {};
}

void DOP::convFixType(std::string_view fixType) {
  if (fixType == "0") {
    Mode = "NoFix";
  } else if (fixType == "2") {
    Mode = "2D";
  } else if (fixType == "3") {
    Mode = "3D";
  }
}

namespace {

// What `of` gives for the fields of `sentence` when they are of type `type`; else the decoding
// error, or the error naming the actual type.
template <class Fields, class Value>
Decoded<Value> extract(std::string_view sentence, std::string_view operation, std::string_view type,
                       void (*of)(const Fields&, Decoded<Value>&)) {
  Decoded<Value> out;
  withValues(sentence, [&](const Values& v) {
    if (v.error) {
      out.error = v.error;
    } else if (const Fields* fields = std::get_if<Fields>(&v.record)) {
      of(*fields, out);
    } else {
      out.error = wrongType(operation, type, typeOf(v), sentence);
    }
  });
  return out;
}

}  // namespace

Decoded<Position> ParseGGA(std::string_view sentence) {
  return extract(sentence, "ParseGGA", "GGA", positionOf);
}

Decoded<HeadingSpeed> ParseRMC(std::string_view sentence) {
  return extract(sentence, "ParseRmc", "RMC", headingSpeedOf);
}

Decoded<DOP> ParseGSA(std::string_view sentence) {
  return extract(sentence, "ParseGsa", "GSA", dopOf);
}

std::string_view DecodedSentence::Type() const {
  if (std::holds_alternative<Decoded<Position>>(Values)) return "GGA";
  if (std::holds_alternative<Decoded<HeadingSpeed>>(Values)) return "RMC";
  if (std::holds_alternative<Decoded<DOP>>(Values)) return "GSA";
  return "";
}

DecodedSentence Decode(std::string_view sentence) {
  DecodedSentence out;
  withValues(sentence, [&out](const Values& v) {
    if (v.error) {
      out.Error = v.error;
    } else if (const auto* gga = std::get_if<GGAFields<std::string_view>>(&v.record)) {
      positionOf(*gga, out.Values.emplace<Decoded<Position>>());
    } else if (const auto* rmc = std::get_if<RMCFields<std::string_view>>(&v.record)) {
      headingSpeedOf(*rmc, out.Values.emplace<Decoded<HeadingSpeed>>());
    } else if (const auto* gsa = std::get_if<GSAFields<std::string_view>>(&v.record)) {
      dopOf(*gsa, out.Values.emplace<Decoded<DOP>>());
    }
  });
  return out;
}

namespace {

void positionOf(const GGAFields<std::string_view>& gga, Decoded<Position>& out) {
  Position& p = out.value;
  p.Time = gga.Time.ToZuluTime();
  p.Satellites = gga.NumSatellites;
  p.Latitude = gga.Latitude;
  p.Longitude = gga.Longitude;
  p.Elevation = gga.Altitude;
  p.FixQuality = gga.FixQuality;
  p.HDOP = gga.HDOP;
}

// The point in time of an RMC's date and time read from their zero-padded texts, which words the
// error of a date or time out of range.
errors::Result<std::chrono::system_clock::time_point> dateTimeOfTexts(
    const RMCFields<std::string_view>& r, int millis) {
  ShortText date;
  date.ZeroPadded(r.Date.DD, 2).ZeroPadded(r.Date.MM, 2).ZeroPadded(r.Date.YY, 2);
  ShortText time;
  time.ZeroPadded(r.Time.Hour, 2).ZeroPadded(r.Time.Minute, 2).ZeroPadded(r.Time.Second, 2);
  time.Char('.').ZeroPadded(millis, 3);
  return ParseDateTimeIso8601Zulu(date.View(), time.View());
}

void headingSpeedOf(const RMCFields<std::string_view>& r, Decoded<HeadingSpeed>& out) {
  HeadingSpeed& hs = out.value;
  hs.Heading = r.Course;
  hs.Speed = roundToThreeDecimals(1.852 * r.Speed);

  // A fraction that rounds up to 1000 ms (from 4 or more digits, .9995 and above) is carried into
  // the next second; written as ".1000" it would read as 100 ms.
  const int carry = r.Time.Millisecond / 1000;
  const int millis = r.Time.Millisecond % 1000;
  auto twoDigits = [](int v) { return v >= 0 && v <= 99; };
  std::optional<std::chrono::system_clock::time_point> plain;
  if (twoDigits(r.Date.DD) && twoDigits(r.Date.MM) && twoDigits(r.Date.YY) &&
      twoDigits(r.Time.Hour) && twoDigits(r.Time.Minute) && twoDigits(r.Time.Second) &&
      millis >= 0) {
    plain = plainDateTime(r.Date.DD, r.Date.MM, r.Date.YY, r.Time.Hour, r.Time.Minute,
                          r.Time.Second, millis);
  }
  if (plain) {
    hs.DateTime = *plain + std::chrono::seconds(carry);
  } else if (auto dateTime = dateTimeOfTexts(r, millis)) {
    hs.DateTime = *dateTime + std::chrono::seconds(carry);
  } else {
    out.error = std::move(dateTime).error();
  }
  if (r.Validity != "A") out.error = errors::Error("no valid RMC record");
}

void dopOf(const GSAFields<std::string_view>& gsa, Decoded<DOP>& out) {
  DOP& d = out.value;
  d.PDOP = gsa.PDOP;
  d.HDOP = gsa.HDOP;
  d.VDOP = gsa.VDOP;
  d.convFixType(gsa.FixType);
}

}  // namespace

}  // namespace nmea
