// Properties that the NMEA decoder keeps for any input text, checked by the libFuzzer target
// (fuzz/nmea_fuzzer.cpp) and by the replay of its seed corpus in the decoder's tests.
#pragma once

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "shared/nmea/nmea_parser.h"

namespace position::nmeafuzz {

// `text` cut at its first "*" (or whole), followed by "*" and the right checksum: lets the fuzzer
// reach the field decoders, which a random checksum would almost never let it do.
inline std::string WithRepairedChecksum(std::string_view text) {
  const std::string_view body = text.substr(0, text.find('*'));
  unsigned sum = 0;
  for (char c : body.substr(body.empty() ? 0 : 1)) sum ^= static_cast<unsigned char>(c);
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02X", sum);
  return std::string(body) + "*" + digits;
}

// Bit for bit, NaN included.
inline bool Same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The framing into views (the hot path) agrees with the owning framing.
inline std::string FramingViolation(std::string_view line) {
  const auto owned = nmea::ParseSentence(line);
  nmea::SentenceView view;
  const auto err = nmea::FrameSentence(line, view);
  if (owned.has_value() == err.has_value()) return "frameSentence and parseSentence disagree";
  if (err) return err->Text() == owned.error().Text() ? "" : "framing errors differ";
  if (view.talker != owned->talker || view.type != owned->type || view.raw != owned->raw) {
    return "framed address or text differs";
  }
  if (view.tooManyFields) {
    return owned->fields.size() > nmea::SentenceView::kMaxFields ? "" : "field count differs";
  }
  if (view.fieldCount != owned->fields.size()) return "field count differs";
  for (size_t k = 0; k < view.fieldCount; ++k) {
    if (view.Field(k) != owned->fields[k]) return "field differs";
  }
  return "";
}

// Every field that the decoder reads as a number has the very double that std::from_chars gives
// (the decoder's fast path must round as a correct reader does).
inline std::string NumberViolation(std::string_view line) {
  nmea::SentenceView view;
  if (nmea::FrameSentence(line, view)) return "";
  for (size_t k = 0; k < view.fieldCount; ++k) {
    const std::string_view field = view.Field(k);
    double got = 0;
    if (nmea::ParseDecimalFloat(field, got) != nmea::NumberError::None) continue;
    const char* begin = field.data() + (field.starts_with('+') ? 1 : 0);
    const char* const end = field.data() + field.size();
    double want = 0;
    const auto [last, ec] = std::from_chars(begin, end, want);
    if (ec == std::errc::result_out_of_range) continue;  // tiny: the decoder reads zero
    if (ec != std::errc() || last != end)
      return "a number from_chars refuses: " + std::string(field);
    if (!Same(got, want)) return "number differs from from_chars: " + std::string(field);
  }
  return "";
}

// Decoding once gives what GetType and the extraction operations give, bit for bit.
inline std::string DecodeOnceViolation(std::string_view line) {
  const nmea::DecodedSentence d = nmea::Decode(line);
  const auto type = nmea::GetType(line);
  if (d.error.has_value() == type.has_value()) return "Decode and GetType disagree on success";
  if (d.error) return d.error->Text() == type.error().Text() ? "" : "Decode error differs";
  if (d.Type() != *type) return "Decode type differs";
  auto sameError = [](const std::optional<errors::Error>& a,
                      const std::optional<errors::Error>& b) {
    return a.has_value() == b.has_value() && (!a || a->Text() == b->Text());
  };
  if (const auto* p = std::get_if<nmea::Decoded<nmea::Position>>(&d.values)) {
    const auto want = nmea::ParseGGA(line);
    const nmea::Position &a = p->value, &b = want.value;
    if (!sameError(p->error, want.error) || a.time != b.time || a.satellites != b.satellites ||
        !Same(a.latitude, b.latitude) || !Same(a.longitude, b.longitude) ||
        !Same(a.elevation, b.elevation) || a.fixQuality != b.fixQuality || !Same(a.hdop, b.hdop)) {
      return "Decode differs from ParseGGA";
    }
  }
  if (const auto* h = std::get_if<nmea::Decoded<nmea::HeadingSpeed>>(&d.values)) {
    const auto want = nmea::ParseRMC(line);
    const nmea::HeadingSpeed &a = h->value, &b = want.value;
    if (!sameError(h->error, want.error) || a.dateTime != b.dateTime ||
        !Same(a.heading, b.heading) || !Same(a.speed, b.speed)) {
      return "Decode differs from ParseRMC";
    }
  }
  if (const auto* g = std::get_if<nmea::Decoded<nmea::DOP>>(&d.values)) {
    const auto want = nmea::ParseGSA(line);
    const nmea::DOP &a = g->value, &b = want.value;
    if (!sameError(g->error, want.error) || !Same(a.pdop, b.pdop) || !Same(a.hdop, b.hdop) ||
        !Same(a.vdop, b.vdop) || a.mode != b.mode) {
      return "Decode differs from ParseGSA";
    }
  }
  return "";
}

// The first broken property for `line`, or "" when all hold.
inline std::string Violation(std::string_view line) {
  if (std::string broken = FramingViolation(line); !broken.empty()) return broken;
  if (std::string broken = NumberViolation(line); !broken.empty()) return broken;
  if (std::string broken = DecodeOnceViolation(line); !broken.empty()) return broken;
  const auto type = nmea::GetType(line);
  const auto [sentence, parseErr] = nmea::Parse(line);
  const auto gga = nmea::ParseGGA(line);
  const auto rmc = nmea::ParseRMC(line);
  const auto gsa = nmea::ParseGSA(line);

  if (type.has_value() == parseErr.has_value()) return "GetType and parse disagree on success";
  if (!type) {
    if (type.error().Text().empty()) return "empty error text";
    if (type.error().Text() != parseErr->Text()) return "GetType and parse give different errors";
    if (!gga.error || gga.error->Text() != parseErr->Text()) return "ParseGGA error differs";
    if (!rmc.error || rmc.error->Text() != parseErr->Text()) return "ParseRMC error differs";
    if (!gsa.error || gsa.error->Text() != parseErr->Text()) return "ParseGSA error differs";
    if (sentence) {  // a field error: the record comes along, named in the message
      if (nmea::IsNotSupportedError(*parseErr)) return "a refused sentence came with a record";
      if (!parseErr->Text().starts_with("nmea: " + sentence->Prefix() + " invalid ")) {
        return "field error text " + parseErr->Text();
      }
    }
    return "";
  }
  if (*type != "GGA" && *type != "GSA" && *type != "RMC") return "unknown type " + *type;
  if (!sentence || sentence->DataType() != *type) return "record type differs from GetType";

  // The extraction operations give the values of parse's record.
  if (const auto* g = sentence->As<nmea::GGA>()) {
    const nmea::Position& p = gga.value;
    if (p.time != g->time.ToZuluTime() || p.satellites != g->numSatellites ||
        !Same(p.latitude, g->latitude) || !Same(p.longitude, g->longitude) ||
        !Same(p.elevation, g->altitude) || p.fixQuality != g->fixQuality ||
        !Same(p.hdop, g->hdop)) {
      return "ParseGGA values differ from the GGA record";
    }
  }
  if (const auto* g = sentence->As<nmea::GSA>()) {
    const nmea::DOP& d = gsa.value;
    if (!Same(d.pdop, g->pdop) || !Same(d.hdop, g->hdop) || !Same(d.vdop, g->vdop)) {
      return "ParseGSA values differ from the GSA record";
    }
  }
  if (const auto* r = sentence->As<nmea::RMC>()) {
    if (!Same(rmc.value.heading, r->course) ||
        !Same(rmc.value.speed, std::round(1.852 * r->speed * 1000) / 1000)) {
      return "ParseRMC values differ from the RMC record";
    }
  }

  if ((*type == "GGA") == gga.error.has_value()) return "ParseGGA success differs from GetType";
  if ((*type == "GSA") == gsa.error.has_value()) return "ParseGSA success differs from GetType";
  if (*type != "RMC" && !rmc.error) return "ParseRMC accepted another type";
  if (*type == "GGA") {
    const nmea::Position& p = gga.value;
    if (p.time.size() != 9 || p.time.back() != 'Z') return "GGA time text " + p.time;
    if (!(std::fabs(p.latitude) <= 90) || !(std::fabs(p.longitude) <= 180)) {
      return "coordinate out of range";
    }
    if (std::isnan(p.hdop) || std::isnan(p.elevation)) return "NaN in GGA";
  }
  if (*type == "GSA") {
    const std::string& m = gsa.value.mode;
    if (m != "" && m != "NoFix" && m != "2D" && m != "3D") return "GSA mode " + m;
  }
  if (*type == "RMC") {
    if (std::isnan(rmc.value.speed) || std::isnan(rmc.value.heading)) return "NaN in RMC";
    const bool zeroTime = rmc.value.dateTime == std::chrono::system_clock::time_point{};
    if (!rmc.error && zeroTime) return "RMC accepted without a date-time";
    if (rmc.error && rmc.error->Text() != "no valid RMC record" &&
        !rmc.error->Text().starts_with("parsing time ")) {
      return "unexpected RMC error " + rmc.error->Text();
    }
  }
  return "";
}

}  // namespace position::nmeafuzz
