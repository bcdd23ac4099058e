// The NMEA decoder: one sentence text framed, dispatched by its type to the reader of its fields
// (GGA, GSA, RMC), and the extraction of position (GGA), time, heading and speed (RMC) and
// dilution of precision (GSA) into the records a measurement carries.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

#include "shared/errors/error.h"
#include "shared/errors/result.h"
#include "shared/measurement/measurement.h"
#include "shared/nmea/field_reader.h"
#include "shared/nmea/framing.h"
#include "shared/nmea/gga.h"
#include "shared/nmea/gsa.h"
#include "shared/nmea/rmc.h"

namespace position::nmea {

// A sentence type the decoder reads: its name in the address field, the data fields every
// sentence of it must have (later ones are optional), and the reader of its fields.
template <class Fields>
struct SentenceType {
  std::string_view name;
  size_t requiredFields;
  void (*read)(FieldReader&, Fields&);
};

// The sentence types the decoder reads. Every other type is refused with NotSupportedError.
inline constexpr std::tuple kSentenceTypes{
    SentenceType<GGA>{"GGA", kGgaFields, ReadGGA},
    SentenceType<GSA>{"GSA", kGsaFields, ReadGSA},
    SentenceType<RMC>{"RMC", kRmcFields, ReadRMC},
};

// "nmea: sentence prefix '<talker><type>' not supported", of kind errors::Kind::kNotSupported,
// whose detail is the refused sentence's talker and type ("GPGSV").
errors::Error NotSupportedError(const FramedSentence& sentence);

// The prefix carried by a NotSupportedError in `err` or its causes; nullopt for any other error.
std::optional<std::string> NotSupportedPrefix(const errors::Error& err);

inline bool IsNotSupportedError(const errors::Error& err) {
  return err.Find(errors::Kind::kNotSupported) != nullptr;
}

// Frames `sentence` into the calling thread's scratch space, which holds it until the thread's
// next call. The framing error, if any.
std::optional<errors::Error> FrameInScratch(std::string_view sentence,
                                            const FramedSentence*& framed);

// Decodes `sentence` and calls `onFields` with its fields (a const GGA&, GSA& or RMC&, whose texts
// point into `sentence`). Returns the error that stopped it instead: the framing's, a type that is
// not read (NotSupportedError; a "!" sentence never is), or the first bad field's.
template <class OnFields>
std::optional<errors::Error> Decode(std::string_view sentence, OnFields&& onFields) {
  const FramedSentence* framed = nullptr;
  if (std::optional<errors::Error> error = FrameInScratch(sentence, framed)) return error;
  std::optional<errors::Error> error;
  auto readAs = [&]<class Fields>(const SentenceType<Fields>& type) {
    if (framed->type != type.name) return false;
    FieldReader reader(*framed, type.requiredFields);
    Fields fields;
    type.read(reader, fields);
    error = reader.TakeError();
    if (!error) onFields(std::as_const(fields));
    return true;
  };
  const bool read =
      framed->raw.front() == '$' &&
      std::apply([&](const auto&... type) { return (readAs(type) || ...); }, kSentenceTypes);
  if (!read) return NotSupportedError(*framed);
  return error;
}

// One decoded sentence, kept: the error, or the fields of its type (views into the decoded text,
// which must outlive them).
struct DecodedSentence {
  std::optional<errors::Error> error;
  std::variant<std::monostate, GGA, GSA, RMC> fields;

  // "GGA", "GSA" or "RMC"; empty with an error.
  std::string_view Type() const;
};

DecodedSentence Decode(std::string_view sentence);

// "GGA", "GSA" or "RMC", or the error that decoding the text gave.
errors::Result<std::string> GetType(std::string_view sentence);

// A value together with the first error met while making it. Unlike errors::Result the value is
// there even with an error: callers log what was read.
template <class T>
struct Decoded {
  T value{};
  std::optional<errors::Error> error;
};

// The records a measurement carries, in the units the rest of the service uses.
using Position = gnss::Position;
using HeadingSpeed = gnss::HeadingSpeed;

// Dilution of precision and fix mode of a GSA sentence.
struct DOP {
  double pdop = 0;
  double hdop = 0;
  double vdop = 0;
  std::string mode;  // "NoFix", "2D", "3D" or empty
};

// The position of a GGA.
Position PositionOf(const GGA& gga);
// The time, heading and speed (km/h, three decimals) of an RMC; the error "no valid RMC record"
// when its validity is not "A", or the error of a date and time out of range.
Decoded<HeadingSpeed> HeadingSpeedOf(const RMC& rmc);
// The dilution of precision of a GSA; its mode from the fix type ("0", "2", "3"), else empty.
DOP DopOf(const GSA& gsa);

// Decode and extraction in one: the zero record with the decoding error, or with an error naming
// the actual type when the text decodes to another sentence type.
Decoded<Position> ParseGGA(std::string_view sentence);
Decoded<HeadingSpeed> ParseRMC(std::string_view sentence);
Decoded<DOP> ParseGSA(std::string_view sentence);

// Fix quality present and not "0", and at least four satellites.
errors::Result<void> ValidatePosition(const Position& p);

}  // namespace position::nmea
