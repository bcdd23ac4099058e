// Properties that the NMEA decoder keeps for any input text, checked by the libFuzzer target
// (fuzz/nmea_fuzzer.cpp) and by the replay of its seed corpus in the decoder's tests.
#pragma once

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>

#include "shared/nmea/decoder.h"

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

// The framed fields, joined by commas, are the text between the start character and the asterisk,
// and the checksum after the asterisk is the XOR of that text.
inline std::string FramingViolation(std::string_view line) {
  nmea::FramedSentence framed;
  if (nmea::FrameSentence(line, framed)) return "";
  const std::string_view raw = framed.raw;
  const size_t star = raw.find('*');
  if (star == std::string_view::npos) return "framed without an asterisk";
  const std::string_view fieldText = raw.substr(1, star - 1);
  const auto commas = static_cast<size_t>(std::count(fieldText.begin(), fieldText.end(), ','));
  if (framed.fieldCount != commas) return "field count differs";
  if (std::string(framed.talker) + std::string(framed.type) != framed.parts[0]) {
    return "address differs";
  }
  std::string joined(framed.parts[0]);
  const size_t kept = std::min(framed.fieldCount, nmea::FramedSentence::kMaxFields);
  for (size_t k = 0; k < kept; ++k) joined.append(",").append(framed.Field(k));
  const bool all = kept == framed.fieldCount;
  if (all ? joined != fieldText : !fieldText.starts_with(joined + ",")) return "field differs";
  unsigned sum = 0;
  for (char c : fieldText) sum ^= static_cast<unsigned char>(c);
  const std::string_view received = raw.substr(star + 1);
  unsigned got = 0;
  const auto [last, ec] =
      std::from_chars(received.data(), received.data() + received.size(), got, 16);
  if (ec != std::errc() || last != received.data() + received.size() || got != sum ||
      received.size() > 2) {
    return "checksum accepted that differs";
  }
  return "";
}

// Every field that the decoder reads as a number has the very double that std::from_chars gives
// (the decoder's fast path must round as a correct reader does), read within the field and read
// up to its terminator.
inline std::string NumberViolation(std::string_view line) {
  nmea::FramedSentence framed;
  if (nmea::FrameSentence(line, framed)) return "";
  const size_t kept = std::min(framed.fieldCount, nmea::FramedSentence::kMaxFields);
  for (size_t k = 0; k < kept; ++k) {
    const std::string_view field = framed.Field(k);
    double got = 0;
    if (nmea::ReadNumber(field, got) != nmea::NumberError::None) continue;
    double untilTerminator = 0;
    if (nmea::ReadNumber<nmea::BeforeTerminator>(field, untilTerminator) !=
            nmea::NumberError::None ||
        !Same(got, untilTerminator)) {
      return "number read up to the terminator differs: " + std::string(field);
    }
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

// The first broken property for `line`, or "" when all hold.
inline std::string Violation(std::string_view line) {
  if (std::string broken = FramingViolation(line); !broken.empty()) return broken;
  if (std::string broken = NumberViolation(line); !broken.empty()) return broken;
  const auto type = nmea::GetType(line);
  const nmea::DecodedSentence decoded = nmea::Decode(line);
  const std::optional<errors::Error>& parseErr = decoded.error;
  const auto gga = nmea::ParseGGA(line);
  const auto rmc = nmea::ParseRMC(line);
  const auto gsa = nmea::ParseGSA(line);

  if (type.has_value() == parseErr.has_value()) return "GetType and Decode disagree on success";
  if (!type) {
    if (type.error().Text().empty()) return "empty error text";
    if (type.error().Text() != parseErr->Text()) return "GetType and Decode give different errors";
    if (!gga.error || gga.error->Text() != parseErr->Text()) return "ParseGGA error differs";
    if (!rmc.error || rmc.error->Text() != parseErr->Text()) return "ParseRMC error differs";
    if (!gsa.error || gsa.error->Text() != parseErr->Text()) return "ParseGSA error differs";
    if (decoded.fields.index() != 0) return "a refused sentence came with fields";
    nmea::FramedSentence framed;
    if (!nmea::FrameSentence(line, framed) && !nmea::IsNotSupportedError(*parseErr)) {
      // A field error names the sentence's talker and type.
      const std::string prefix = std::string(framed.talker) + std::string(framed.type);
      if (!parseErr->Text().starts_with("nmea: " + prefix + " invalid ")) {
        return "field error text " + parseErr->Text();
      }
    }
    return "";
  }
  if (*type != "GGA" && *type != "GSA" && *type != "RMC") return "unknown type " + *type;
  if (decoded.Type() != *type) return "decoded type differs from GetType";

  // The extraction operations give the values of the decoded fields.
  if (const auto* g = std::get_if<nmea::GGA>(&decoded.fields)) {
    const nmea::Position& p = gga.value;
    if (p.time != g->time.ToZuluTime() || p.satellites != g->numSatellites ||
        !Same(p.latitude, g->latitude) || !Same(p.longitude, g->longitude) ||
        !Same(p.elevation, g->altitude) || p.fixQuality != g->fixQuality ||
        !Same(p.hdop, g->hdop)) {
      return "ParseGGA values differ from the GGA record";
    }
  }
  if (const auto* g = std::get_if<nmea::GSA>(&decoded.fields)) {
    const nmea::DOP& d = gsa.value;
    if (!Same(d.pdop, g->pdop) || !Same(d.hdop, g->hdop) || !Same(d.vdop, g->vdop)) {
      return "ParseGSA values differ from the GSA record";
    }
  }
  if (const auto* r = std::get_if<nmea::RMC>(&decoded.fields)) {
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
