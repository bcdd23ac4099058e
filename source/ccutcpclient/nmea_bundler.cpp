#include "source/ccutcpclient/nmea_bundler.h"

#include <algorithm>
#include <memory>

#include "shared/nmea/nmea_parser.h"
#include "shared/nmea/sentence.h"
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

logging::Value ToLog(const nmea::DOP& d) {
  return logging::Record{{{"PDOP", d.pdop}, {"HDOP", d.hdop}, {"VDOP", d.vdop}, {"Mode", d.mode}}};
}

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
  message.reserve(opening.size() + text.size() + 1);
  message.append(opening).append(text).push_back(']');
  entry.Debug(message);
}

// The state of one connection's bundle.
class Bundler {
 public:
  Bundler(logging::LogDeduplicator& dedup, logging::Entry logger, GnssStream& gnssStream,
          std::stop_token stop)
      : dedup_(dedup),
        logger_(std::move(logger)),
        gnssStream_(gnssStream),
        stop_(gnssStream, std::move(stop)) {}

  void ProcessSentence(std::string_view sentence, const std::string& antenna,
                       const std::string& rsu) {
    const bool debug = logging::Enabled(logging::Level::Debug);
    if (debug) DebugBracketed(logger_, "Received NMEA sentence [", sentence);
    // Decoded once: the type and, for GGA, RMC and GSA, the values the bundle needs.
    nmea::DecodedSentence decoded = nmea::Decode(sentence);
    if (decoded.error) {
      const errors::Error& err = *decoded.error;
      if (std::optional<std::string> prefix = nmea::NotSupportedPrefix(err)) {
        if (debug) DebugBracketed(logger_, "Ignoring unsupported NMEA sentence [", *prefix);
        return;
      }
      if (debug) {
        DebugBracketed(logger_.WithField("error", err), "Failed to parse NMEA sentence [",
                       sentence);
      }
      // Some receivers send GPGSA sentences that fail their checksum all the time; they are not
      // worth a report.
      if (ContainsGPGSA(sentence)) return;
      dedup_.Log(logger_.WithFields({{"error", err}, {"sentence", std::string(sentence)}}),
                 kFailDupliSpec, "GetType failed");
      return;
    }
    // The texts of the RMC and GSA are kept only for the report of their error.
    if (auto* dop = std::get_if<nmea::Decoded<nmea::DOP>>(&decoded.values)) {
      haveGsa_ = true;
      gsaValues_ = std::move(*dop);
      if (gsaValues_.error) gsa_.assign(sentence);
    } else if (auto* hs = std::get_if<nmea::Decoded<nmea::HeadingSpeed>>(&decoded.values)) {
      haveRmc_ = true;
      rmcValues_ = std::move(*hs);
      if (rmcValues_.error) rmc_.assign(sentence);
    } else if (auto* position = std::get_if<nmea::Decoded<nmea::Position>>(&decoded.values)) {
      Bundle(sentence, antenna, rsu, std::move(*position));
      haveRmc_ = false;
      haveGsa_ = false;
    }
  }

 private:
  // `gga` is the GGA's text and `position` its values, moved into the measurement; the RMC's and
  // GSA's values were decoded when they arrived.
  void Bundle(std::string_view gga, const std::string& antenna, const std::string& rsu,
              nmea::Decoded<nmea::Position>&& position) {
    if (!haveRmc_) {
      logger_.WithField("gga", std::string(gga))
          .Debug("Cannot process NMEA sentence bundle because rmc is empty.");
      return;
    }
    const nmea::Decoded<nmea::HeadingSpeed>& headingSpeed = rmcValues_;
    if (headingSpeed.error) {
      dedup_.Log(logger_.WithFields({{"nmeaSentence", rmc_},
                                     {"speed", ToLog(headingSpeed.value)},
                                     {"error", *headingSpeed.error}}),
                 kFailDupliSpec, "Failed to parse rmc");
      return;
    }
    if (position.error) {
      dedup_.Log(logger_.WithFields({{"nmeaSentence", std::string(gga)},
                                     {"position", ToLog(position.value)},
                                     {"error", *position.error}}),
                 kFailDupliSpec, "Failed to parse gga");
      return;
    }
    if (errors::Result<void> valid = nmea::ValidatePosition(position.value); !valid) {
      dedup_.Log(logger_.WithFields({{"nmeaSentence", std::string(gga)},
                                     {"validation", false},
                                     {"position", ToLog(position.value)}}),
                 kFailDupliSpec, valid.error().Text());
      return;
    }

    if (haveGsa_ && gsaValues_.error) {
      dedup_.Log(logger_.WithFields({{"nmeaSentence", gsa_},
                                     {"dop", ToLog(gsaValues_.value)},
                                     {"error", *gsaValues_.error}}),
                 kFailDupliSpec, "Failed to parse gsa");
    }
    // Made in its slot of the queue, under the queue's lock: only assignments here.
    gnssStream_.SendMade(stop_, [&](gnss::Measurement& m) {
      m.headingSpeed = headingSpeed.value;
      m.position = std::move(position.value);
      m.dop = gnss::DOP{.hdop = m.position.hdop, .pdop = 0, .vdop = 0};
      m.antenna = antenna;
      m.rsu = rsu;
      if (haveGsa_) {
        // Also after a failure: the zero values and empty mode of the failed GSA replace the GGA's.
        const nmea::DOP& dop = gsaValues_.value;
        m.dop = gnss::DOP{.hdop = dop.hdop, .pdop = dop.pdop, .vdop = dop.vdop};
        m.gpsMode = dop.mode;
      }
    });
  }

  logging::LogDeduplicator& dedup_;
  const logging::Entry logger_;
  GnssStream& gnssStream_;
  // The connection's stop, linked to the queue once rather than at every wait for room.
  const GnssStream::StopLink stop_;
  // Whether the bundle has an RMC and a GSA, their decoded values, and their texts when these
  // carry an error.
  bool haveRmc_ = false;
  bool haveGsa_ = false;
  nmea::Decoded<nmea::HeadingSpeed> rmcValues_;
  nmea::Decoded<nmea::DOP> gsaValues_;
  std::string rmc_;
  std::string gsa_;
};

}  // namespace

ProcessNmeaSentence NewNmeaBundler(logging::LogDeduplicator& dedup, const logging::Entry& logger,
                                   GnssStream& gnssStream, std::stop_token stop) {
  auto bundler = std::make_shared<Bundler>(dedup, logger, gnssStream, std::move(stop));
  return [bundler](std::string_view sentence, const std::string& antenna, const std::string& rsu) {
    bundler->ProcessSentence(sentence, antenna, rsu);
  };
}

}  // namespace position::ccutcpclient
