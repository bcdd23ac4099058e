#include "source/ccutcpclient/tcp_client.h"

#include <array>

#include "shared/circuitbreaker/state_change_log.h"
#include "shared/stopsleep/sleep.h"
#include "shared/stringutil/sprintf.h"
#include "source/ccutcpclient/nmea_bundler.h"
#include "source/ccutcpclient/sentence_cutter.h"
#include "source/ccutcpclient/tcp_socket.h"

namespace position::ccutcpclient {

namespace {

const logging::DupliSpec kFailDupliSpec{"fail", logging::Level::Error, logging::Level::Warning};

constexpr std::size_t kReadBlock = 4096;

bool IsStopped(const errors::Error& err) { return err.Find(errors::Kind::kStopped) != nullptr; }

}  // namespace

logging::Entry AntennaLogger(const std::string& antenna) {
  return logging::Root().WithFields({{"sensor", "gnss"}, {"device", "ccu"}, {"antenna", antenna}});
}

circuitbreaker::Settings GetCircuitBreakerSettings(const std::string& antenna,
                                                   const ReaderOptions& options,
                                                   const ConnectionStats& lastConnection) {
  return circuitbreaker::Settings{
      .name = antenna,
      .maxRequests = 5,
      .interval = options.breakerInterval,
      .timeout = options.breakerTimeout,
      .readyToTrip = nullptr,  // more than 5 consecutive failures
      // Every connection ends with an error; one that brought data still worked, so that only
      // a run of connections that deliver nothing trips the breaker and keeps it open.
      .isSuccessful =
          [&lastConnection](const errors::Error* err) {
            return err == nullptr || lastConnection.sentences > 0;
          },
      // A healthy connection is never over, so five of them may never end while half-open; one
      // that has delivered for a whole counting interval has shown that the stream is back.
      .isConclusive =
          [&lastConnection, interval = options.breakerInterval](const errors::Error*) {
            return lastConnection.sentences > 0 &&
                   lastConnection.lastSentenceAt - lastConnection.firstSentenceAt >= interval;
          },
      .onStateChange = CircuitBreakerStateChanged,
      .now = options.now,
  };
}

void CircuitBreakerStateChanged(const std::string& name, circuitbreaker::State from,
                                circuitbreaker::State to) {
  circuitbreaker::LogStateChange(AntennaLogger(name), name, from, to);
}

void RunAntennaReader(std::stop_token stop, const std::string& ccuHostPort,
                      const std::string& antenna, const std::string& rsu, GnssStream& gnssStream,
                      const ReaderOptions& options) {
  const logging::Entry contextLogger = AntennaLogger(antenna);
  const logging::Entry connectionLogger = contextLogger.WithField("ccuHostPort", ccuHostPort);
  logging::LogDeduplicator dedup;
  ConnectionStats stats;
  circuitbreaker::CircuitBreaker cb(GetCircuitBreakerSettings(antenna, options, stats));

  while (!stop.stop_requested()) {
    errors::Result<void> result = cb.Execute([&]() -> errors::Result<void> {
      stats = ConnectionStats{};
      return RunConnection(stop, ccuHostPort, antenna, rsu, dedup, contextLogger, gnssStream,
                           options, stats);
    });
    if (stop.stop_requested()) return;
    if (!result && !circuitbreaker::IsOpenStateError(result.error())) {
      dedup.Log(connectionLogger.WithField("error", result.error()), kFailDupliSpec,
                "startTCPClient failed: ");
    }
    stopsleep::SleepFor(stop, options.reconnectPause);
  }
}

errors::Error RunConnection(std::stop_token stop, const std::string& ccuHostPort,
                            const std::string& antenna, const std::string& rsu,
                            logging::LogDeduplicator& dedup, const logging::Entry& logger,
                            GnssStream& gnssStream, const ReaderOptions& options,
                            ConnectionStats& stats) {
  logging::Root().WithField("antenna", antenna).Debug("ResolveTCPAddr");
  errors::Result<TcpAddress> addr = ResolveTcpAddress(ccuHostPort);
  if (!addr) return errors::Error::Wrap(std::move(addr).error(), "resolve TCP");

  logger.Debugf("DialTCP [%s]", addr->Text().c_str());
  errors::Result<std::unique_ptr<TcpConnection>> dialed = TcpConnection::Connect(*addr, stop);
  if (!dialed) {
    if (IsStopped(dialed.error())) return std::move(dialed).error();
    return errors::Error::Wrap(std::move(dialed).error(), "dial failed");
  }
  // The connection closes on every way out from here (it is owned by this scope).
  std::unique_ptr<TcpConnection> conn = std::move(*dialed);
  // Connected from here to every way out.
  struct Reported {
    streamstatus::AntennaRecord* status;
    explicit Reported(streamstatus::AntennaRecord* s) : status(s) {
      if (status) status->SetConnected(true);
    }
    ~Reported() {
      if (status) status->SetConnected(false);
    }
    Reported(const Reported&) = delete;
    Reported& operator=(const Reported&) = delete;
  } reported(options.status);

  NmeaBundler bundler(dedup, logger, gnssStream, stop);
  logger.Debugf("Connected to %s for %s. Start reading data.", ccuHostPort.c_str(),
                antenna.c_str());

  const logging::Entry connectionLogger = logger.WithField("ccuHostPort", ccuHostPort);
  SentenceCutter cutter;
  const std::function<circuitbreaker::Clock::time_point()> now =
      options.now ? options.now : [] { return circuitbreaker::Clock::now(); };
  auto onSentence = [&](std::string_view sentence) {
    if (sentence.front() == '$') ++stats.sentences;
    bundler.Process(sentence, antenna, rsu);
  };
  auto onOverflow = [&] {
    dedup.Log(connectionLogger, kFailDupliSpec,
              "Dropped NMEA text of more than 4096 bytes without a sentence start");
  };
  std::array<char, kReadBlock> buffer;
  for (;;) {
    if (stop.stop_requested()) return errors::Error("stopped", errors::Kind::kStopped);
    // The limit counts from the moment the reader waits again, that is from the last byte it took.
    errors::Result<std::size_t> n = conn->Read(buffer.data(), buffer.size(), options.readTimeout);
    stats.readCalls = conn->ReadCallCount();
    if (!n) {
      if (IsStopped(n.error())) return std::move(n).error();
      const std::string& cause = n.error().Text();
      std::string text = cutter.AwaitingChecksum()
                             ? stringutil::Sprintf("failed to read checksum from server %s: %s",
                                                   ccuHostPort.c_str(), cause.c_str())
                             : stringutil::Sprintf("failed to read char from server %s: %s",
                                                   ccuHostPort.c_str(), cause.c_str());
      return errors::Error::WithCause(std::move(text), std::move(n).error());
    }
    stats.bytes += *n;
    // The sentences of a block arrived together: the clock is read once for all of them, when the
    // block came in and so before any of them is handed on (handing on can wait for the queue).
    const circuitbreaker::Clock::time_point arrived = now();
    const std::uint64_t sentencesBefore = stats.sentences;
    const std::uint64_t fixesBefore = bundler.Fixes();
    cutter.Feed(std::string_view(buffer.data(), *n), onSentence, onOverflow);
    if (options.status && bundler.Fixes() != fixesBefore) {
      options.status->ReportFix(arrived, static_cast<int>(bundler.Fixes() - fixesBefore));
    }
    if (stats.sentences != sentencesBefore) {
      stats.lastSentenceAt = arrived;
      if (sentencesBefore == 0) stats.firstSentenceAt = arrived;
    }
  }
}

}  // namespace position::ccutcpclient
