// The reader against a fake control unit over real loopback sockets.
#include "source/ccutcpclient/tcp_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shared/circuitbreaker/tests/fake_clock.h"
#include "shared/circuitbreaker/tests/minute_rules.h"
#include "source/ccutcpclient/tests/nmea_text.h"
#include "source/ccutcpclient/tests/reader_harness.h"
#include "testsupport/fakeccu/fake_ccu.h"
#include "testsupport/logcapture/log_capture.h"

namespace position::ccutcpclient {
namespace {

using namespace std::chrono_literals;
using logcapture::LogCapture;
using testing::Harness;
using testing::kFailed;
using testing::kGGA;
using testing::kGSA;
using testing::kRMC;
using LogRecord = logcapture::Record;

const std::string kReceived = "Received NMEA sentence [";

bool StartsWith(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }
bool EndsWith(const std::string& s, const std::string& p) {
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

// Sentences the bundler received, in order.
std::vector<std::string> Received(const std::vector<LogRecord>& records) {
  std::vector<std::string> out;
  for (const LogRecord& r : records) {
    const std::string m = r.Message();
    if (StartsWith(m, kReceived))
      out.push_back(m.substr(kReceived.size(), m.size() - kReceived.size() - 1));
  }
  return out;
}

class ReaderTest : public ::testing::Test, public Harness {};

TEST(Reader, CutsSentencesWhateverTheSegments) {
  const std::string stream = std::string("garbage\r\n") + kRMC + "\r\n$GPGGA,no,asterisk\r\n" +
                             kGSA + "\r\nxx*YY\r\n" + kGGA + "\r\n";
  const std::vector<std::string> want = {kRMC, kGSA, kGSA + "\r\nxx*YY", kGGA};
  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{7}, stream.size()}) {
    SCOPED_TRACE(std::string("pieces of ") + std::to_string(chunk));
    Harness h;
    fakeccu::Script script = fakeccu::Trickle(stream, chunk, chunk < 5 ? 1ms : 0ms);
    script.push_back(fakeccu::Close());
    h.ccu_->Enqueue(script);
    h.StartLoop();
    EXPECT_EQ(h.FirstFailure(),
              std::string("failed to read char from server ") + h.ccu_->Address() + ": EOF");
    h.Stop();
    EXPECT_EQ(Received(h.logs_.Records()), want);
    // The odd text with the GSA inside fails to decode quietly; the bundle still completes.
    auto m = h.queue_.ReceiveFor(0ms);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->gpsMode, "3D");
    EXPECT_EQ(m->antenna, "GNSS1");
    EXPECT_EQ(m->rsu, "4711");
    EXPECT_FALSE(h.queue_.ReceiveFor(0ms).has_value());
  }
}

TEST_F(ReaderTest, SilenceEndsTheConnectionAndANewOneFollows) {
  StartLoop();
  ASSERT_TRUE(ccu_->WaitAccepted(2, 10s));
  const LogRecord failure = logs_.WithMessage(kFailed).at(0);
  EXPECT_EQ(failure.Level(), "error");
  const std::string err = failure.Get("error");
  EXPECT_TRUE(StartsWith(err, std::string("failed to read char from server ") + ccu_->Address() +
                                  ": read tcp 127.0.0.1:"))
      << err;
  EXPECT_TRUE(EndsWith(err, std::string("->") + ccu_->Address() + ": i/o timeout")) << err;
  EXPECT_EQ(failure.Get("ccuHostPort"), ccu_->Address());
  EXPECT_EQ(failure.Get("antenna"), "GNSS1");
  EXPECT_EQ(failure.Get("sensor"), "gnss");
  EXPECT_EQ(failure.Get("device"), "ccu");
  // The steps of a connection, each at debug level.
  EXPECT_GE(logs_.Count("ResolveTCPAddr"), 1);
  EXPECT_GE(logs_.Count(std::string("DialTCP [") + ccu_->Address() + "]"), 1);
  EXPECT_GE(logs_.Count(std::string("Connected to ") + ccu_->Address() +
                        " for GNSS1. Start reading data."),
            1);
}

// The antenna's record: connected while a connection is up, and one fix for each bundle whose
// position is valid (fix quality not 0, at least four satellites), none for the others.
TEST_F(ReaderTest, ReportsTheConnectionAndTheValidFixes) {
  const std::string valid = kRMC + "\r\n" + kGSA + "\r\n" + kGGA + "\r\n";
  const std::string noQuality = kRMC + "\r\n" +
                                testing::Framed(
                                    "GPGGA,123519,4807.038,N,01131.000,E,0,08,0.9,"
                                    "545.4,M,46.9,M,,") +
                                "\r\n";
  const std::string threeSatellites = kRMC + "\r\n" +
                                      testing::Framed(
                                          "GPGGA,123519,4807.038,N,01131.000,E,1,03,"
                                          "0.9,545.4,M,46.9,M,,") +
                                      "\r\n";
  ccu_->Enqueue({fakeccu::Send(valid), fakeccu::Send(noQuality), fakeccu::Send(threeSatellites),
                 fakeccu::Send(valid), fakeccu::Hold()});
  streamstatus::AntennaRecord record;
  options_.readTimeout = 10s;
  options_.status = &record;
  EXPECT_FALSE(record.Read(streamstatus::Clock::now()).connected);
  const auto before = streamstatus::Clock::now();
  StartLoop();
  // Whole seconds count: read two seconds on, when the second of the fixes is over.
  auto fixes = [&] { return record.Read(streamstatus::Clock::now() + 2s).fixesPerMinute; };
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (fixes() < 2 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
  const auto read = record.Read(streamstatus::Clock::now() + 2s);
  EXPECT_TRUE(read.connected);
  EXPECT_EQ(read.fixesPerMinute, 2);
  ASSERT_TRUE(read.lastFix.has_value());
  EXPECT_GE(*read.lastFix, before);
  Stop();
  EXPECT_FALSE(record.Read(streamstatus::Clock::now()).connected);
  EXPECT_EQ(record.Read(streamstatus::Clock::now() + 2s).fixesPerMinute, 2);
}

TEST_F(ReaderTest, ReadLimitCountsFromTheLastByte) {
  // Bytes keep coming for twice the read limit, each gap shorter than it: one connection.
  fakeccu::Script script;
  for (int i = 0; i < 6; ++i) {
    script.push_back(fakeccu::Send(kRMC + "\r\n"));
    script.push_back(fakeccu::Pause(100ms));
  }
  script.push_back(fakeccu::Send(kGGA + "\r\n"));
  ccu_->Enqueue(script);
  options_.readTimeout = 250ms;
  StartLoop();
  ASSERT_TRUE(queue_.ReceiveFor(10s).has_value());  // the bundle closed by the last GGA
  EXPECT_EQ(ccu_->Accepted(), 1);
  EXPECT_EQ(logs_.Count(kFailed), 0);
}

TEST_F(ReaderTest, StopEndsAReadThatWaits) {
  // The read limit is far beyond the test's time-out: only the stop can end this read.
  ccu_->Enqueue({fakeccu::Send(kRMC + "\r\n")});
  options_.readTimeout = std::chrono::hours(1);
  StartLoop();
  ASSERT_TRUE(logs_.WaitFor(
      [](const std::vector<LogRecord>& records) { return !Received(records).empty(); }));
  Stop();
  EXPECT_EQ(logs_.Count(kFailed), 0);  // a stop is not a failure of the connection
}

TEST(Reader, EndsOfAConnection) {
  struct Case {
    std::string name;
    fakeccu::Script script;
    std::string prefix;
    std::string suffix;
  };
  const std::string addr = "<addr>";
  const std::vector<Case> cases = {
      {"closed after a sentence",
       {fakeccu::Send(kRMC + "\r\n"), fakeccu::Close()},
       "failed to read char from server <addr>: EOF",
       ""},
      {"closed inside the checksum",
       {fakeccu::Send("$GPGGA,1*4"), fakeccu::Close()},
       "failed to read checksum from server <addr>: EOF",
       ""},
      {"silent inside the checksum",
       {fakeccu::Send("$GPGGA,1*")},
       "failed to read checksum from server <addr>: read tcp 127.0.0.1:",
       "-><addr>: i/o timeout"},
      {"reset",
       {fakeccu::Send(kRMC + "\r\n"), fakeccu::Pause(50ms), fakeccu::Reset()},
       "failed to read char from server <addr>: read tcp 127.0.0.1:",
       "-><addr>: Connection reset by peer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.ccu_->Enqueue(c.script);
    h.StartLoop();
    const std::string err = h.FirstFailure();
    auto fill = [&](std::string s) {
      if (auto at = s.find(addr); at != std::string::npos) {
        s.replace(at, addr.size(), h.ccu_->Address());
      }
      return s;
    };
    EXPECT_TRUE(StartsWith(err, fill(c.prefix))) << err;
    EXPECT_TRUE(EndsWith(err, fill(c.suffix))) << err;
    if (c.suffix.empty()) {
      EXPECT_EQ(err, fill(c.prefix));
    }
  }
}

TEST_F(ReaderTest, AddressThatCannotBeResolved) {
  StartLoop("127.0.0.1");
  EXPECT_EQ(FirstFailure(), "resolve TCP: address 127.0.0.1: missing port in address");
}

TEST_F(ReaderTest, EmptyHostMeansTheLocalSystem) {
  ccu_->Enqueue({fakeccu::Send(kRMC + "\r\n" + kGGA + "\r\n"), fakeccu::Close()});
  StartLoop(std::string(":") + std::to_string(ccu_->Port()));
  EXPECT_TRUE(queue_.ReceiveFor(10s).has_value());
  EXPECT_GE(logs_.Count(std::string("DialTCP [127.0.0.1:") + std::to_string(ccu_->Port()) + "]"),
            1);
}

TEST_F(ReaderTest, OverlongTextIsDroppedWithAReport) {
  ccu_->Enqueue({fakeccu::Send(std::string(10000, 'x')), fakeccu::Send(kRMC + "\r\n" + kGGA),
                 fakeccu::Close()});
  StartLoop();
  ASSERT_TRUE(queue_.ReceiveFor(10s).has_value());
  const auto dropped =
      logs_.WithMessage("Dropped NMEA text of more than 4096 bytes without a sentence start");
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].Level(), "error");
  EXPECT_EQ(dropped[0].Get("ccuHostPort"), ccu_->Address());
  EXPECT_EQ(Received(logs_.Records()), (std::vector<std::string>{kRMC, kGGA}));
}

TEST_F(ReaderTest, FullQueueHoldsTheReaderBack) {
  GnssStream& small = smallQueue_;
  std::string stream;
  for (int i = 0; i < 3; ++i) stream += kRMC + "\r\n" + kGGA + "\r\n";
  ccu_->Enqueue({fakeccu::Send(stream)});
  StartLoopOn(small);
  // One measurement fits; the reader waits with the second; the third bundle is not read yet.
  ASSERT_TRUE(logs_.WaitForCount(std::string("Received NMEA sentence [") + kGGA + "]", 2));
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  while (small.SendersWaiting() == 0 && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(small.SendersWaiting(), 1u) << "the reader did not wait for room";
  EXPECT_EQ(logs_.Count(std::string("Received NMEA sentence [") + kGGA + "]"), 2);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(small.ReceiveFor(10s).has_value());
  Stop();
}

// A control unit that sends faults as fast as the socket takes them: a thousand rounds of an
// undecodable sentence, a fix without a valid position and 5,000 bytes without a sentence start,
// about 5 MB in all. At the service's threshold each kind of fault is one error line and the
// warnings at its 5th, 25th, 125th and 625th repeat; nothing goes on the queue for them, and the
// fix that follows still gets through on the same connection.
TEST(Reader, AFloodOfFaultsIsLoggedAFewTimesPerKind) {
  LogCapture logs(logging::Level::Info);
  auto ccu = fakeccu::FakeCcu::Start();
  ASSERT_TRUE(ccu) << ccu.error().Text();
  const std::string faults =
      testing::BadChecksum("GNGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,") +
      "\r\n" + kRMC + "\r\n" +
      testing::Framed("GPGGA,123519,4807.038,N,01131.000,E,0,08,0.9,545.4,M,46.9,M,,") + "\r\n" +
      std::string(5000, 'x');
  (*ccu)->Enqueue({fakeccu::SendRepeated(faults, 1000),
                   fakeccu::Send(kRMC + "\r\n" + kGGA + "\r\n"), fakeccu::Hold()});
  GnssStream queue(20);
  ReaderOptions options;
  options.readTimeout = 10s;
  std::jthread loop([&](std::stop_token stop) {
    RunAntennaReader(stop, (*ccu)->Address(), "GNSS1", "4711", queue, options);
  });
  const auto fix = queue.ReceiveFor(60s);
  ASSERT_TRUE(fix.has_value());
  EXPECT_EQ(fix->position.satellites, 8);
  loop = {};
  EXPECT_FALSE(queue.ReceiveFor(0ms).has_value());
  EXPECT_EQ((*ccu)->Accepted(), 1);

  std::vector<std::string> lines;
  for (const LogRecord& r : logs.Records()) lines.push_back(r.Level() + " " + r.Message());
  std::vector<std::string> want;
  for (const std::string message :
       {"GetType failed", "invalid or empty fix quality",
        "Dropped NMEA text of more than 4096 bytes without a sentence start"}) {
    want.push_back("error " + message);
  }
  for (const char* count : {"5", "25", "125", "625"}) {
    for (const std::string message :
         {"GetType failed", "invalid or empty fix quality",
          "Dropped NMEA text of more than 4096 bytes without a sentence start"}) {
      want.push_back(std::string("warning (repeated ") + count + "x) [" + message + "]");
    }
  }
  EXPECT_EQ(lines, want);
}

class BreakerTest : public ReaderTest {
 protected:
  BreakerTest() {
    options_.reconnectPause = 5ms;
    options_.breakerTimeout = 300ms;
  }

  // Index of the first record at or after `from` with this message, or -1.
  static int IndexOf(const std::vector<LogRecord>& records, const std::string& message,
                     int from = 0) {
    for (int i = from; i < static_cast<int>(records.size()); ++i) {
      if (records[i].Message() == message) return i;
    }
    return -1;
  }
  static int CountBetween(const std::vector<LogRecord>& records, const std::string& prefix,
                          int from, int to) {
    int n = 0;
    for (int i = from; i < to; ++i) n += StartsWith(records[i].Message(), prefix) ? 1 : 0;
    return n;
  }

  int CountMessagesStartingWith(const std::string& prefix) const {
    const std::vector<LogRecord> records = logs_.Records();
    return CountBetween(records, prefix, 0, static_cast<int>(records.size()));
  }

  const std::string opened = "GNSS1 circuit breaker has been opened, backing off";
  const std::string halfOpened = "GNSS1 circuit breaker has been half-opened, attempting to send";
  const std::string closed = "GNSS1 circuit breaker has been closed, resuming sending";
};

TEST_F(BreakerTest, RefusedConnectionsTripTheBreaker) {
  ccu_->Refuse();
  StartLoop();
  ASSERT_TRUE(logs_.WaitForCount(opened, 2));
  Stop();
  const std::vector<LogRecord> records = logs_.Records();

  const int firstOpen = IndexOf(records, opened);
  EXPECT_EQ(CountBetween(records, "DialTCP [", 0, firstOpen), 6);
  EXPECT_EQ(records[firstOpen].Level(), "debug");
  EXPECT_EQ(records[firstOpen].Get("antenna"), "GNSS1");
  EXPECT_EQ(records[firstOpen - 1].Message(),
            "Current GNSS1 circuit breaker state: open, previous circuit breaker state: closed");
  EXPECT_EQ(records[firstOpen - 1].Level(), "trace");

  // Reported once at error level, with the dial failure; repeats go through the de-duplicator.
  const auto failures = logs_.WithMessage(kFailed);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].Level(), "error");
  EXPECT_EQ(failures[0].Get("error"), std::string("dial failed: dial tcp ") + ccu_->Address() +
                                          ": connect: Connection refused");
  const auto fifth = logs_.WithMessage("(repeated 5x) [startTCPClient failed: ]");
  ASSERT_EQ(fifth.size(), 1u);
  EXPECT_EQ(fifth[0].Level(), "warning");
  EXPECT_EQ(logs_.WithMessage("(repeated 3x) [startTCPClient failed: ]").at(0).Level(), "debug");

  // After the open time: half-open, one attempt, open again.
  const int half = IndexOf(records, halfOpened, firstOpen);
  const int secondOpen = IndexOf(records, opened, firstOpen + 1);
  ASSERT_GT(half, firstOpen);
  ASSERT_GT(secondOpen, half);
  EXPECT_EQ(CountBetween(records, "DialTCP [", firstOpen, half), 0);
  EXPECT_EQ(CountBetween(records, "DialTCP [", half, secondOpen), 1);
  // The loop asked the open breaker every 5 ms for 300 ms; its refusals are not logged, not even
  // as repeats at debug level.
  for (const LogRecord& r : records) {
    EXPECT_EQ(r.Message().find("circuit breaker is open"), std::string::npos) << r.Message();
    EXPECT_NE(r.Get("error"), "circuit breaker is open") << r.Message();
  }
}

TEST_F(BreakerTest, ConnectionsThatDeliverCloseAHalfOpenBreaker) {
  ccu_->Refuse();
  StartLoop();
  ASSERT_TRUE(logs_.WaitForCount(opened, 1));
  // The control unit comes back and sends data on every connection, then closes it.
  ccu_->SetDefault({fakeccu::Send(kRMC + "\r\n"), fakeccu::Close()});
  ASSERT_TRUE(ccu_->Listen());
  ASSERT_TRUE(logs_.WaitForCount(closed, 1));
  // Connections that bring nothing still trip it.
  ccu_->SetDefault({fakeccu::Close()});
  ASSERT_TRUE(logs_.WaitForCount(opened, 2));
  Stop();
  const std::vector<LogRecord> records = logs_.Records();
  const int half = IndexOf(records, halfOpened);
  const int close = IndexOf(records, closed);
  ASSERT_GT(close, half);
  EXPECT_EQ(IndexOf(records, opened, half), IndexOf(records, opened, close));
  EXPECT_EQ(CountBetween(records, "Connected to ", half, close), 5);
}

// A trip, then a control unit that is back for good: the first connection after the open time
// streams for longer than a counting interval and so closes the breaker, and a later single
// refusal costs one reconnection pause, not another open minute.
TEST_F(BreakerTest, LongHealthyConnectionClosesTheBreakerAfterATrip) {
  circuitbreaker::testing::FakeClock clock;
  options_.now = clock.Func();
  options_.breakerTimeout = std::chrono::nanoseconds::zero();  // the default open time
  options_.reconnectPause = 300ms;
  const std::string bundle = kRMC + "\r\n" + kGGA + "\r\n";

  ccu_->Refuse();
  StartLoop();
  ASSERT_TRUE(logs_.WaitForCount(opened, 1, 30s));

  // Recovery: after the open time the trial connection delivers a fix every 100 ms for 2 s (no
  // more than the queue holds, so that the reader never waits for room).
  fakeccu::Script streaming;
  for (int i = 0; i < 20; ++i) {
    streaming.push_back(fakeccu::Send(bundle));
    streaming.push_back(fakeccu::Pause(100ms));
  }
  streaming.push_back(fakeccu::Close());
  ccu_->Enqueue(streaming);
  ccu_->SetDefault({fakeccu::Send(bundle), fakeccu::Hold()});
  ASSERT_TRUE(ccu_->Listen());
  clock.Advance(60s);
  ASSERT_TRUE(queue_.ReceiveFor(10s).has_value());
  clock.Advance(60s);  // the connection goes on delivering for a whole counting interval
  ccu_->Refuse();      // and when it ends, the next attempt is refused
  ASSERT_TRUE(ccu_->WaitEnded(1, 30s));
  const int dialsBefore = CountMessagesStartingWith("DialTCP [");
  ASSERT_TRUE(logs_.WaitFor([&](const std::vector<LogRecord>& records) {
    int dials = 0;
    for (const LogRecord& r : records) {
      if (StartsWith(r.Message(), "DialTCP [")) ++dials;
      if (dials > dialsBefore && r.Message().find(kFailed) != std::string::npos) return true;
      if (dials > dialsBefore && r.Message() == opened) return true;
    }
    return false;
  }));
  ASSERT_TRUE(ccu_->Listen());

  // Fixes flow again after the reconnection pause; the clock does not move.
  while (queue_.ReceiveFor(0ms).has_value()) {
  }
  EXPECT_TRUE(queue_.ReceiveFor(10s).has_value());
  Stop();
  EXPECT_EQ(logs_.Count(opened), 1);
  EXPECT_EQ(logs_.Count(closed), 1);
}

// The breaker an antenna's reader makes with the default settings, on a clock the test moves: it
// trips at the sixth failure in a row within 60 s, starts counting afresh after 60 s, and stays
// open for 60 s.
TEST(ReaderBreaker, DefaultCountingIntervalAndOpenTime) {
  circuitbreaker::testing::FakeClock clock;
  const ConnectionStats nothing;  // connections that brought nothing: failures
  circuitbreaker::testing::ExpectMinuteRules(clock, [&] {
    circuitbreaker::Settings settings =
        GetCircuitBreakerSettings("GNSS1", ReaderOptions{}, nothing);
    settings.now = clock.Func();
    settings.onStateChange = nullptr;
    return std::make_unique<circuitbreaker::CircuitBreaker>(std::move(settings));
  });
}

// Nothing of a connection carries over to the next: a bundle and a cut-off sentence end with it.
TEST_F(ReaderTest, EachConnectionStartsWithAFreshBundleAndCutter) {
  const std::string halfRMC = kRMC.substr(0, kRMC.size() / 2);
  ccu_->Enqueue({fakeccu::Send(kRMC + "\r\n"), fakeccu::Close()});
  ccu_->Enqueue({fakeccu::Send(kGGA + "\r\n"), fakeccu::Close()});
  ccu_->Enqueue({fakeccu::Send(halfRMC), fakeccu::Close()});
  ccu_->Enqueue(
      {fakeccu::Send(kRMC.substr(halfRMC.size()) + "\r\n" + kGGA + "\r\n"), fakeccu::Close()});
  ccu_->SetDefault({fakeccu::Hold()});
  StartLoop();
  ASSERT_TRUE(ccu_->WaitEnded(4, 10s));
  ASSERT_TRUE(ccu_->WaitAccepted(5, 10s));
  Stop();
  // The RMC of the first connection does not join the GGA of the second.
  EXPECT_FALSE(queue_.ReceiveFor(0ms).has_value());
  const auto emptyRMC =
      logs_.WithMessage("Cannot process NMEA sentence bundle because rmc is empty.");
  ASSERT_EQ(emptyRMC.size(), 2u);
  EXPECT_EQ(emptyRMC[0].Get("gga"), kGGA);
  // The half sentence before the third reconnection is dropped, not completed by the next bytes:
  // these reach the bundler as a text without its start (and fail to decode there).
  EXPECT_EQ(Received(logs_.Records()),
            (std::vector<std::string>{kRMC, kGGA, kRMC.substr(halfRMC.size()), kGGA}));
}

}  // namespace
}  // namespace position::ccutcpclient
