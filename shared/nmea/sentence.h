// Framing of one NMEA 0183 line: trimming, the start character, the checksum, the split of the
// address field into talker and type and of the data fields. Also the error kind that the
// dispatch gives every sentence it does not decode.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/errors/error.h"
#include "shared/errors/result.h"

namespace position::nmea {

// The framed form of one sentence. The decoded records (GGA, GSA, RMC) begin with it and take
// their DataType, Prefix, String and TalkerID from it.
struct BaseSentence {
  std::string talker;               // talker part of the address field
  std::string type;                 // the rest of the address field
  std::vector<std::string> fields;  // data fields after the address field; empty ones stay
  std::string checksum;             // received checksum text, upper-cased
  std::string raw;                  // the whole trimmed sentence

  const std::string& DataType() const { return type; }
  const std::string& String() const { return raw; }
  std::string Prefix() const { return talker + type; }
  const std::string& TalkerID() const { return talker; }
};

// The kind of the error that refuses a sentence the decoder does not support; the error's detail
// is the refused sentence's Prefix().
inline constexpr std::string_view kNotSupportedKind = "nmea.NotSupported";

// "nmea: sentence prefix '<prefix>' not supported", of kind kNotSupportedKind.
errors::Error NotSupportedError(std::string_view prefix);

// The Prefix carried by a NotSupportedError in `err` or its causes; nullopt for any other error.
std::optional<std::string> NotSupportedPrefix(const errors::Error& err);

inline bool IsNotSupportedError(const errors::Error& err) {
  return err.Find(kNotSupportedKind) != nullptr;
}

// The XOR of all bytes of `s` in upper-case hexadecimal without leading zeros ("0" to "FF").
std::string Checksum(std::string_view s);

// Talker and type of an address field: "PMTK" + rest, "P" + rest, two characters + rest, or the
// whole field and an empty type when it is shorter than two characters.
inline std::pair<std::string_view, std::string_view> ParsePrefix(std::string_view address) {
  if (address.starts_with('P')) {
    if (address.starts_with("PMTK")) return {address.substr(0, 4), address.substr(4)};
    return {address.substr(0, 1), address.substr(1)};
  }
  if (address.size() >= 2) return {address.substr(0, 2), address.substr(2)};
  return {address, {}};
}

// Frames one sentence and checks its checksum.
errors::Result<BaseSentence> ParseSentence(std::string_view raw);

// A framed sentence as views into the text it was framed from, which must outlive it: what the
// decoder's hot path reads without copying the sentence. Holds at most kMaxFields data fields;
// tooManyFields tells that a sentence had more, and then no field is kept (such a sentence is
// read through ParseSentence).
struct SentenceView {
  static constexpr size_t kMaxFields = 32;
  // Framing stores the fields of a sixteen-byte block without a check for each: room for one
  // block more than kMaxFields.
  static constexpr size_t kFieldRoom = kMaxFields + 16;

  std::string_view talker;
  std::string_view type;
  // The address field, then the data fields (the first fieldCount of the rest are the
  // sentence's): the address and each data field end where a comma or the asterisk follows in
  // the text.
  std::array<std::string_view, 1 + kFieldRoom> parts;
  size_t fieldCount = 0;
  bool tooManyFields = false;
  std::string_view raw;  // the trimmed sentence

  // Data field k.
  std::string_view Field(size_t k) const { return parts[1 + k]; }
  const std::string_view* Fields() const { return parts.data() + 1; }
};

// Frames `raw` into `view` with the checks and errors of ParseSentence.
std::optional<errors::Error> FrameSentence(std::string_view raw, SentenceView& view);

}  // namespace position::nmea
