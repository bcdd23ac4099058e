// The decoder's entry points: the dispatch of a sentence text to its decoded record (GetType),
// and the extraction of position (GGA), heading and speed (RMC) and dilution of precision (GSA)
// in the units the rest of the service uses.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shared/errors/result.h"
#include "shared/measurement/measurement.h"
#include "shared/nmea/gga.h"
#include "shared/nmea/gsa.h"
#include "shared/nmea/rmc.h"
#include "shared/nmea/types.h"

namespace position::nmea {

// A decoded sentence: owns one GGA, GSA or RMC record. Callers pick the record by DataType() or
// with As<GGA>() and the like.
class Sentence {
 public:
  explicit Sentence(GGA&& record) : record_(std::move(record)) {}
  explicit Sentence(GSA&& record) : record_(std::move(record)) {}
  explicit Sentence(RMC&& record) : record_(std::move(record)) {}

  const BaseSentence& Base() const {
    return std::visit([](const BaseSentence& b) -> const BaseSentence& { return b; }, record_);
  }
  const std::string& DataType() const { return Base().DataType(); }
  std::string Prefix() const { return Base().Prefix(); }
  const std::string& String() const { return Base().String(); }
  const std::string& TalkerID() const { return Base().TalkerID(); }

  // The record if it is of type `Record`, else nullptr.
  template <class Record>
  const Record* As() const {
    return std::get_if<Record>(&record_);
  }
  const std::variant<GGA, GSA, RMC>& Record() const { return record_; }

 private:
  std::variant<GGA, GSA, RMC> record_;
};

// Frames `raw` and decodes it when it starts with "$" and its type is GGA, GSA or RMC. The
// sentence is absent exactly when framing failed or the sentence is not supported (a
// NotSupportedError); a field error comes with the record filled up to the bad field.
Decoded<std::optional<Sentence>> Parse(std::string_view raw);

// "GGA", "GSA" or "RMC", or the error that decoding the text gave.
errors::Result<std::string> GetType(std::string_view sentence);

// Position of a GGA fix and time, heading and speed of an RMC fix: the decoder extracts straight
// into the records a measurement carries.
using Position = gnss::Position;
using HeadingSpeed = gnss::HeadingSpeed;

// Fix quality present and not "0", and at least four satellites.
errors::Result<void> ValidatePosition(const Position& p);

// Dilution of precision and fix mode of a GSA sentence.
struct DOP {
  double pdop = 0;
  double hdop = 0;
  double vdop = 0;
  std::string mode;  // "NoFix", "2D", "3D" or empty

  // Sets `mode` from the GSA fix type ("0", "2" or "3"; anything else leaves it alone).
  void SetModeFromFixType(std::string_view fixType);
};

// Each returns the zero record with the decoding error, or with an error naming the actual type
// when the text decodes to another sentence type.
Decoded<Position> ParseGGA(std::string_view sentence);
// Returns the filled record with "no valid RMC record" when the validity is not "A".
Decoded<HeadingSpeed> ParseRMC(std::string_view sentence);
Decoded<DOP> ParseGSA(std::string_view sentence);

// One sentence framed and decoded once, for a caller that switches on its type and then extracts
// its values (the bundler). `error` is the error GetType gives for the text; without it, `values`
// holds what ParseGGA, ParseRMC or ParseGSA gives for the text, by its type.
struct DecodedSentence {
  std::optional<errors::Error> error;
  std::variant<std::monostate, Decoded<Position>, Decoded<HeadingSpeed>, Decoded<DOP>> values;

  // "GGA", "RMC" or "GSA"; empty with an error.
  std::string_view Type() const;
};

DecodedSentence Decode(std::string_view sentence);

}  // namespace position::nmea
