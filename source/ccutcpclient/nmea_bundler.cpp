/*
 * Turns the NMEA sentences of one connection into measurements. An RMC and a GSA are stored. A GGA
 * takes the stored pair, resets it and, when the RMC's values and the GGA's position are valid,
 * queues one Measurement. Both Process overloads log the raw sentence at debug level and send
 * decode failures to Refused. Refused drops unsupported types quietly and reports other failures
 * through the de-duplicator. Sentences must come in stream order, since a GGA pairs only with the
 * RMC and GSA seen since the previous GGA.
 */
#include "source/ccutcpclient/nmea_bundler.h"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "shared/nmea/decoder.h"
#include "shared/stringutil/text_case.h"

namespace position::ccutcpclient {

namespace {

const logging::DupliSpec kFailDupliSpec{"fail", logging::Level::Error, logging::Level::Warning};

// The nmea records as log field values, with their field names (the JSON keys).
logging::Value ToLog(const nmea::HeadingSpeed& hs) {
  return logging::Record{{{"DateTime", hs.dateTime}, {"Heading", hs.heading}, {"Speed", hs.speed}}};
}

logging::Value ToLog(const nmea::Position& p) {
  return logging::Record{{{"Time", p.time},
                          {"Satellites", p.satellites},
                          {"Latitude", p.latitude},
                          {"Longitude", p.longitude},
                          {"Elevation", p.elevation},
                          {"FixQuality", p.fixQuality},
                          {"HDOP", p.hdop}}};
}

// The search is case-insensitive: each sentence byte is upper-cased before it is compared with the
// upper-case needle, so "$gpgsa" matches as well.
bool ContainsGPGSA(std::string_view sentence) {
  static constexpr std::string_view kNeedle = "GPGSA";
  auto upperEq = [](char a, char b) { return stringutil::ToUpper(a) == b; };
  return std::search(sentence.begin(), sentence.end(), kNeedle.begin(), kNeedle.end(), upperEq) !=
         sentence.end();
}

// Debug "<opening><text>]" with every byte of `text`: a printf "%s" would end it at a NUL byte.
// Callers check that debug records are enabled: the check is cheaper than the call.
[[gnu::noinline]] void DebugBracketed(const logging::Entry& entry, std::string_view opening,
                                      std::string_view text) {
  std::string message;
  // Room for the opening, the text and the closing bracket, so the appends below never reallocate.
  message.reserve(opening.size() + text.size() + 1);
  message.append(opening).append(text).push_back(']');
  entry.Debug(message);
}

}  // namespace

NmeaBundler::NmeaBundler(logging::LogDeduplicator& dedup, logging::Entry logger,
                         GnssStream& gnssStream, std::stop_token stop)
    : dedup_(dedup),
      logger_(std::move(logger)),
      gnssStream_(gnssStream),
      stop_(gnssStream, std::move(stop)) {}

void NmeaBundler::Process(std::string_view sentence, const std::string& antenna,
                          const std::string& rsu) {
  if (logging::Enabled(logging::Level::Debug)) {
    DebugBracketed(logger_, "Received NMEA sentence [", sentence);
  }
  // Decoded once, straight into the bundle.
  const std::optional<errors::Error> error = nmea::Decode(sentence, [&](const auto& fields) {
    // The decoder calls back with the fields of the type it decoded. Only a GGA needs the antenna
    // and unit, since only a GGA makes a measurement.
    if constexpr (std::is_same_v<std::decay_t<decltype(fields)>, nmea::GGA>) {
      Take(sentence, fields, antenna, rsu);
    } else {
      Take(sentence, fields);
    }
  });
  if (error) Refused(sentence, *error);
}

void NmeaBundler::Process(std::string_view sentence, const nmea::DecodedSentence& decoded,
                          const std::string& antenna, const std::string& rsu) {
  if (logging::Enabled(logging::Level::Debug)) {
    DebugBracketed(logger_, "Received NMEA sentence [", sentence);
  }
  // A decode error ends the sentence here. Otherwise the variant holds one alternative, so at most
  // one Take runs, and any other type has no effect.
  if (decoded.error) return Refused(sentence, *decoded.error);
  if (const auto* gga = std::get_if<nmea::GGA>(&decoded.fields)) Take(sentence, *gga, antenna, rsu);
  if (const auto* rmc = std::get_if<nmea::RMC>(&decoded.fields)) Take(sentence, *rmc);
  if (const auto* gsa = std::get_if<nmea::GSA>(&decoded.fields)) Take(sentence, *gsa);
}

void NmeaBundler::Refused(std::string_view sentence, const errors::Error& error) {
  const bool debug = logging::Enabled(logging::Level::Debug);
  // An unsupported sentence type is noted only at debug level, showing its prefix rather than its
  // whole text, and never reaches the de-duplicator.
  if (std::optional<std::string> prefix = nmea::NotSupportedPrefix(error)) {
    if (debug) DebugBracketed(logger_, "Ignoring unsupported NMEA sentence [", *prefix);
    return;
  }
  if (debug) {
    DebugBracketed(logger_.WithField("error", error), "Failed to parse NMEA sentence [", sentence);
  }
  // Some receivers send GPGSA sentences that fail their checksum all the time; they are not worth
  // a report.
  if (ContainsGPGSA(sentence)) return;
  dedup_.Log(logger_.WithFields({{"error", error}, {"sentence", std::string(sentence)}}),
             kFailDupliSpec, "GetType failed");
}

void NmeaBundler::Take(std::string_view /*sentence*/, const nmea::GSA& gsa) {
  // A later GSA before the next GGA overwrites this one.
  haveGsa_ = true;
  gsaValues_ = nmea::DopOf(gsa);
}

void NmeaBundler::Take(std::string_view sentence, const nmea::RMC& rmc) {
  haveRmc_ = true;
  rmcValues_ = nmea::HeadingSpeedOf(rmc);
  // The text is kept only for the report of the error.
  if (rmcValues_.error) rmc_.assign(sentence);
}

void NmeaBundler::Take(std::string_view gga, const nmea::GGA& fields, const std::string& antenna,
                       const std::string& rsu) {
  // The flags are copied and cleared first, so every GGA starts a fresh bundle, whether it is kept
  // or rejected. This means an RMC is never paired with a later GGA than the first one after it.
  const bool haveRmc = haveRmc_;
  const bool haveGsa = haveGsa_;
  haveRmc_ = false;
  haveGsa_ = false;
  if (!haveRmc) {
    logger_.WithField("gga", std::string(gga))
        .Debug("Cannot process NMEA sentence bundle because rmc is empty.");
    return;
  }
  const nmea::Decoded<nmea::HeadingSpeed>& headingSpeed = rmcValues_;
  // An RMC whose values carry an error still uses up the bundle. Its stored text is logged
  // together with whatever values it yielded.
  if (headingSpeed.error) {
    dedup_.Log(logger_.WithFields({{"nmeaSentence", rmc_},
                                   {"speed", ToLog(headingSpeed.value)},
                                   {"error", *headingSpeed.error}}),
               kFailDupliSpec, "Failed to parse rmc");
    return;
  }
  nmea::Position position = nmea::PositionOf(fields);
  // A position that fails validation makes no measurement. The validation error's text becomes the
  // de-duplicated message.
  if (errors::Result<void> valid = nmea::ValidatePosition(position); !valid) {
    dedup_.Log(logger_.WithFields({{"nmeaSentence", std::string(gga)},
                                   {"validation", false},
                                   {"position", ToLog(position)}}),
               kFailDupliSpec, valid.error().Text());
    return;
  }
  // The fix is counted once it is valid, before SendMade, which can wait for room while the queue
  // is full.
  ++fixes_;
  // Made in its slot of the queue, under the queue's lock: only assignments here.
  gnssStream_.SendMade(stop_, [&](gnss::Measurement& m) {
    m.headingSpeed = headingSpeed.value;
    m.position = std::move(position);
    // By default HDOP comes from the GGA alone, with PDOP and VDOP set to zero. When a GSA was in
    // the bundle, all three values and the mode come from it instead, overwriting this default.
    m.dop = gnss::DOP{.hdop = m.position.hdop, .pdop = 0, .vdop = 0};
    m.antenna = antenna;
    m.rsu = rsu;
    if (haveGsa) {
      const nmea::DOP& dop = gsaValues_;
      m.dop = gnss::DOP{.hdop = dop.hdop, .pdop = dop.pdop, .vdop = dop.vdop};
      m.gpsMode = dop.mode;
    }
  });
}

}  // namespace position::ccutcpclient
