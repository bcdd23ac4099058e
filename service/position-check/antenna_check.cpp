// One antenna: name resolution of CCU_HOST, the TCP connection, a complete sentence within 5 s,
// and a GGA decoded with the service's own decoder and bundler.
#include <array>
#include <chrono>
#include <variant>

#include "service/position-check/checks.h"
#include "service/position-check/deadline.h"
#include "shared/channel/channel.h"
#include "shared/logging/deduplicator.h"
#include "shared/logging/logger.h"
#include "shared/nmea/decoder.h"
#include "shared/stringutil/sprintf.h"
#include "source/ccutcpclient/nmea_bundler.h"
#include "source/ccutcpclient/sentence_cutter.h"
#include "source/ccutcpclient/tcp_client.h"
#include "source/ccutcpclient/tcp_socket.h"

namespace position::poscheck {
namespace {

using namespace std::chrono_literals;

// The connect limit covers only the dial, through a Deadline. The sentence limit covers the whole
// read loop below, not each read.
constexpr auto kConnectLimit = 2s;
constexpr auto kSentenceLimit = 5s;
// A fix time further than this from the clock points at a wrong clock or a stale receiver.
constexpr auto kAgeLimit = 60s;

// Seconds between the fix's time of day and the clock's (UTC), in -12 h..12 h.
long AgeSeconds(const std::string& zulu) {
  // sscanf stops each %d at a non-digit, so "12:34:56.00" gives 56 seconds. Text that does not
  // parse gives an age of 0, which the caller treats as fresh.
  int h = 0, m = 0, s = 0;
  if (std::sscanf(zulu.c_str(), "%d:%d:%d", &h, &m, &s) != 3) return 0;
  using namespace std::chrono;
  const auto now = system_clock::now();
  // system_clock counts from a UTC midnight, so subtracting the start of the current day leaves
  // the seconds since UTC midnight.
  const long nowOfDay = static_cast<long>(duration_cast<seconds>(now - floor<days>(now)).count());
  long age = nowOfDay - (h * 3600L + m * 60L + s);
  // This folds the difference into the window from -12 h to 12 h. For example, at clock 00:00:30 a
  // fix at 23:59:50 gives 30 - 86390 = -86360, which becomes 40 s old.
  if (age > 43200) age -= 86400;
  if (age <= -43200) age += 86400;
  return age;
}

// Filled by the sentence callback during the read loop. gga keeps only the first decoded GGA.
struct Reading {
  std::uint64_t sentences = 0;  // complete texts cut from the stream
  std::uint64_t decoded = 0;    // of those, decoded without error
  std::string firstError;
  std::optional<nmea::Position> gga;
};

}  // namespace

AntennaOutcome CheckAntenna(const std::string& ccuHost, const std::string& antenna,
                            std::uint16_t port, const std::string& rsu, std::stop_token stop) {
  // Every antenna other than "GNSS1" is named "gnss2".
  const std::string name = antenna == "GNSS1" ? "gnss1" : "gnss2";
  const std::string hostPort = stringutil::Sprintf("%s:%u", ccuHost.c_str(), port);
  auto fail = [&](std::string reason) {
    return AntennaOutcome{Failed(name, std::move(reason)).With("address", hostPort), std::nullopt};
  };

  auto addr = ccutcpclient::ResolveTcpAddress(hostPort);
  if (!addr) return fail("cannot resolve CCU_HOST (" + addr.error().Text() + "): check CCU_HOST");
  std::unique_ptr<ccutcpclient::TcpConnection> conn;
  {
    // The block ends the Deadline, and with it its timer thread, as soon as the dial returns. Its
    // token fires after 2 s or when the run stops.
    Deadline connectBy(kConnectLimit, stop);
    auto dialed = ccutcpclient::TcpConnection::Connect(*addr, connectBy.Token());
    if (!dialed) {
      // A fired deadline token covers both the time limit and the run's stop, and its reason
      // replaces the library's error text.
      const std::string why = connectBy.Token().stop_requested()
                                  ? "no answer within " + Seconds(kConnectLimit)
                                  : dialed.error().Text();
      return fail("cannot connect to the CCU at " + addr->Text() + " (" + why +
                  "): check CCU_HOST and that the CCU streams " + antenna + " on port " +
                  std::to_string(port));
    }
    conn = std::move(*dialed);
  }

  // The service's bundler makes the measurement; its log lines go nowhere in this tool.
  logging::LogDeduplicator dedup;
  const logging::Entry logger = ccutcpclient::AntennaLogger(antenna);
  // Holds up to 64 bundled measurements. They are read only after the loop.
  ccutcpclient::GnssStream bundled(64);
  ccutcpclient::NmeaBundler bundler(dedup, logger, bundled, stop);

  Reading r;
  ccutcpclient::SentenceCutter cutter;
  std::array<char, 4096> buffer{};
  std::string endedBy;
  const auto until = std::chrono::steady_clock::now() + kSentenceLimit;
  // The loop ends at the first GGA, when the 5 s pass, on the run's stop, or on a read error.
  while (!r.gga) {
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= 0s || stop.stop_requested()) break;
    // Each read gets only the time still left, so one read cannot outlast the limit.
    auto n = conn->Read(buffer.data(), buffer.size(), left);
    if (!n) {
      // A timed-out read leaves endedBy empty, so with no sentences the reason says none came in
      // time rather than that the stream ended.
      if (n.error().Kind() != errors::Kind::kDeadlineExceeded) endedBy = n.error().Text();
      break;
    }
    // The cutter calls the first callback once per complete sentence and keeps any partial text
    // for the next Feed.
    cutter.Feed(
        std::string_view(buffer.data(), *n),
        [&](std::string_view text) {
          ++r.sentences;
          // Decoded once: the service's bundler takes the same decoding.
          const nmea::DecodedSentence decoded = nmea::Decode(text);
          bundler.Process(text, decoded, antenna, rsu);
          if (decoded.error) {
            if (r.firstError.empty()) r.firstError = decoded.error->Text();
            return;
          }
          ++r.decoded;
          // Further GGAs in the same buffer are still counted but not kept. The loop exits once
          // this Feed returns.
          if (const auto* gga = std::get_if<nmea::GGA>(&decoded.fields); gga && !r.gga) {
            r.gga = nmea::PositionOf(*gga);
          }
        },
        [] {});
  }

  AntennaOutcome out;
  std::optional<gnss::Measurement> m;
  while (auto next = bundled.ReceiveFor(0s)) m = std::move(next);
  out.measurement = std::move(m);

  const std::string counts =
      std::to_string(r.sentences) + " sentences, " + std::to_string(r.decoded) + " decoded";
  // Cases run from the earliest failure to the latest: nothing cut, nothing decoded, no GGA, then
  // judging the GGA.
  if (r.sentences == 0) {
    const std::string how =
        endedBy.empty() ? "no complete NMEA sentence within " + Seconds(kSentenceLimit)
                        : "the stream ended (" + endedBy + ") before a complete NMEA sentence";
    out.row = Failed(name, "connected to " + addr->Text() + " but " + how +
                               ": check that the CCU relays " + antenna);
  } else if (r.decoded == 0) {
    out.row =
        Failed(name, counts + ", none decodes (" + r.firstError +
                         "): the CCU does not send NMEA 0183 on port " + std::to_string(port));
  } else if (!r.gga) {
    out.row = Failed(name, counts + " but no GGA within " + Seconds(kSentenceLimit) +
                               ": enable GGA output of the receiver");
  } else {
    const nmea::Position& p = *r.gga;
    const long age = AgeSeconds(p.time);
    const std::string fix = "fix quality " + (p.fixQuality.empty() ? "none" : p.fixQuality) + ", " +
                            std::to_string(p.satellites) + " satellites";
    if (auto valid = nmea::ValidatePosition(p); !valid) {
      out.row = Warning(name, "no valid fix yet (" + fix +
                                  "): give the antenna a clear view of the sky and wait");
    } else if (age > kAgeLimit.count() || -age > kAgeLimit.count()) {
      out.row = Warning(name, fix + ", but its time " + p.time + " is " + std::to_string(age) +
                                  " s off the clock: check the unit's clock");
    } else {
      out.row = Ok(name, fix + ", time " + p.time + " (" + std::to_string(age) + " s old)");
    }
    out.row.With("fixQuality", p.fixQuality)
        .With("satellites", std::to_string(p.satellites))
        .With("fixTime", p.time)
        .With("ageSeconds", std::to_string(age));
  }
  // These go first in the details. Rows from fail() carry the unresolved host:port instead.
  out.row.details.insert(out.row.details.begin(), {{"address", addr->Text()},
                                                   {"sentences", std::to_string(r.sentences)},
                                                   {"decoded", std::to_string(r.decoded)}});
  return out;
}

}  // namespace position::poscheck
