// Framing of one NMEA 0183 line: trimming, the start character, the checksum, and the split of the
// address field into talker and type and of the data fields, as views into the line.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "shared/errors/error.h"

namespace position::nmea {

// A framed sentence: views into the text it was framed from, which must outlive it. Every field
// ends where a comma or the asterisk follows inside that text, so the byte after a field is always
// one of the text's own.
struct FramedSentence {
  // The data fields kept; more are counted in fieldCount but not kept. Every sentence the decoder
  // reads has fewer.
  static constexpr size_t kMaxFields = 32;
  // Framing stores the fields of a sixteen-byte block without a check for each: room for one
  // block more than kMaxFields.
  static constexpr size_t kFieldRoom = kMaxFields + 16;

  std::string_view talker;  // talker part of the address field
  std::string_view type;    // the rest of the address field
  // The address field, then the data fields.
  std::array<std::string_view, 1 + kFieldRoom> parts;
  size_t fieldCount = 0;  // data fields of the sentence, also those past kMaxFields
  std::string_view raw;   // the trimmed sentence

  // Data field k, for k below fieldCount and kMaxFields.
  std::string_view Field(size_t k) const { return parts[1 + k]; }
};

// Talker and type of an address field: "PMTK" + rest, "P" + rest, two characters + rest, or the
// whole field and an empty type when it is shorter than two characters.
inline std::pair<std::string_view, std::string_view> SplitAddress(std::string_view address) {
  if (address.starts_with('P')) {
    if (address.starts_with("PMTK")) return {address.substr(0, 4), address.substr(4)};
    return {address.substr(0, 1), address.substr(1)};
  }
  if (address.size() >= 2) return {address.substr(0, 2), address.substr(2)};
  return {address, {}};
}

// Frames `raw` (surrounding white space is trimmed) into `framed`: it must start with "$" or "!"
// and carry a checksum after an asterisk that matches the XOR of the bytes between, in upper or
// lower case, with or without a leading zero. Nothing is read outside `raw`.
std::optional<errors::Error> FrameSentence(std::string_view raw, FramedSentence& framed);

}  // namespace position::nmea
