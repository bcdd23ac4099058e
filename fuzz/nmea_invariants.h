// Properties that the NMEA decoder keeps for any input text, checked by the libFuzzer target
// (fuzz/nmea_fuzzer.cpp) and by the replay of its seed corpus in the decoder's tests.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "position/internal/hal/ccutcpclient/nmea/nmea_parser.h"

namespace nmeafuzz {

// `text` cut at its first "*" (or whole), followed by "*" and the right checksum: lets the fuzzer
// reach the field decoders, which a random checksum would almost never let it do.
inline std::string withRepairedChecksum(std::string_view text) {
  const std::string_view body = text.substr(0, text.find('*'));
  unsigned sum = 0;
  for (char c : body.substr(body.empty() ? 0 : 1)) sum ^= static_cast<unsigned char>(c);
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02X", sum);
  return std::string(body) + "*" + digits;
}

// The first broken property for `line`, or "" when all hold.
inline std::string violation(std::string_view line) {
  const auto type = nmea::GetType(line);
  const auto [sentence, parseErr] = nmea::parse(line);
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

  if ((*type == "GGA") == gga.error.has_value()) return "ParseGGA success differs from GetType";
  if ((*type == "GSA") == gsa.error.has_value()) return "ParseGSA success differs from GetType";
  if (*type != "RMC" && !rmc.error) return "ParseRMC accepted another type";
  if (*type == "GGA") {
    const nmea::Position& p = gga.value;
    if (p.Time.size() != 9 || p.Time.back() != 'Z') return "GGA time text " + p.Time;
    if (!(std::fabs(p.Latitude) <= 180) || !(std::fabs(p.Longitude) <= 180)) {
      return "coordinate out of range";
    }
    if (std::isnan(p.HDOP) || std::isnan(p.Elevation)) return "NaN in GGA";
  }
  if (*type == "GSA") {
    const std::string& m = gsa.value.Mode;
    if (m != "" && m != "NoFix" && m != "2D" && m != "3D") return "GSA mode " + m;
  }
  if (*type == "RMC") {
    if (std::isnan(rmc.value.Speed) || std::isnan(rmc.value.Heading)) return "NaN in RMC";
    const bool zeroTime = rmc.value.DateTime == std::chrono::system_clock::time_point{};
    if (!rmc.error && zeroTime) return "RMC accepted without a date-time";
    if (rmc.error && rmc.error->Text() != "no valid RMC record" &&
        !rmc.error->Text().starts_with("parsing time ")) {
      return "unexpected RMC error " + rmc.error->Text();
    }
  }
  return "";
}

}  // namespace nmeafuzz
