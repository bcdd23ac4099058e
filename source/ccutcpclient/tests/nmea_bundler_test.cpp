/*
 * Checks the NMEA bundler by feeding framed sentences from the shared test texts to a fresh
 * bundler, then reading both the measurements it puts on its queue and the log lines it writes.
 * RMC and GSA sentences are held until a GGA, which closes the bundle. A closed bundle becomes a
 * measurement when the RMC and the position are valid; otherwise it becomes a log line with its
 * own text. Undecodable and unsupported sentences are logged and leave a bundle under way
 * untouched. The last test runs the bundler in a thread against a one-slot queue to show that
 * Process blocks while the queue is full.
 */
#include "source/ccutcpclient/nmea_bundler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "source/ccutcpclient/tests/nmea_text.h"
#include "testsupport/logcapture/log_capture.h"

namespace position::ccutcpclient {
namespace {

using namespace std::chrono_literals;
using logcapture::LogCapture;
using testing::Framed;
using testing::kGGA;
using testing::kGSA;
using testing::kRMC;
using LogRecord = logcapture::Record;

// Feeds sentences to one fresh bundler and collects what it puts on the queue.
struct Fed {
  std::vector<gnss::Measurement> measurements;
  std::vector<LogRecord> records;
};

// Every call builds its own capture, queue, deduplicator and logger, so no state passes between
// runs. The queue holds 20, more than any run here produces, so Process never waits. Draining with
// a zero wait after the last sentence collects everything the bundler sent.
Fed Feed(const std::vector<std::string>& sentences, const std::string& antenna = "GNSS1") {
  LogCapture capture(logging::Level::Trace);
  GnssStream queue(20);
  logging::LogDeduplicator dedup;
  const logging::Entry logger =
      logging::Root().WithFields({{"sensor", "gnss"}, {"device", "ccu"}, {"antenna", antenna}});
  NmeaBundler bundler(dedup, logger, queue);
  // The unit passed here is the rsu that the measurement checks expect.
  for (const std::string& s : sentences) bundler.Process(s, antenna, "4711");
  Fed run;
  while (auto m = queue.ReceiveFor(0ms)) run.measurements.push_back(*m);
  // Records are read after the bundler is done, in the order they were logged.
  run.records = capture.Records();
  return run;
}

std::vector<std::string> Messages(const Fed& run, std::string_view level) {
  std::vector<std::string> out;
  for (const LogRecord& r : run.records) {
    if (r.Level() == level) out.push_back(r.Message());
  }
  return out;
}

// Returns the first record with exactly this message, or null. The pointer points into run and is
// valid only while run lives.
const LogRecord* Find(const Fed& run, std::string_view message) {
  for (const LogRecord& r : run.records) {
    if (r.Message() == message) return &r;
  }
  return nullptr;
}

// Builds a UTC instant from civil fields; Utc(2024, 3, 23, 12, 35, 19) is the date 230324 and time
// 123519 carried by kRMC.
std::chrono::system_clock::time_point Utc(int y, int mo, int d, int h, int mi, int s) {
  using namespace std::chrono;
  return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s);
}

TEST(NmeaBundler, FullBundleBecomesOneMeasurement) {
  const Fed run = Feed({kRMC, kGSA, kGGA});
  ASSERT_EQ(run.measurements.size(), 1u);
  const gnss::Measurement& m = run.measurements[0];
  EXPECT_EQ(m.headingSpeed.dateTime, Utc(2024, 3, 23, 12, 35, 19));
  EXPECT_DOUBLE_EQ(m.headingSpeed.heading, 84.4);
  EXPECT_DOUBLE_EQ(m.headingSpeed.speed, 41.485);  // 22.4 kn × 1.852 = 41.4848
  EXPECT_EQ(m.position.time, "12:35:19Z");
  EXPECT_EQ(m.position.satellites, 8);
  EXPECT_NEAR(m.position.latitude, 48 + 7.038 / 60, 1e-9);
  EXPECT_NEAR(m.position.longitude, 11 + 31.0 / 60, 1e-9);
  EXPECT_DOUBLE_EQ(m.position.elevation, 545.4);
  EXPECT_EQ(m.position.fixQuality, "1");
  EXPECT_DOUBLE_EQ(m.position.hdop, 0.9);
  EXPECT_DOUBLE_EQ(m.dop.hdop, 1.3);  // the GSA's, not the GGA's
  EXPECT_DOUBLE_EQ(m.dop.pdop, 2.5);
  EXPECT_DOUBLE_EQ(m.dop.vdop, 2.1);
  EXPECT_EQ(m.gpsMode, "3D");
  EXPECT_EQ(m.antenna, "GNSS1");
  EXPECT_EQ(m.rsu, "4711");
  EXPECT_TRUE(Messages(run, "error").empty());
  EXPECT_TRUE(Messages(run, "warning").empty());
}

// Without a GSA, the bundle's DOP comes from the GGA: hdop is 0.9, pdop and vdop stay at zero, and
// there is no mode.
TEST(NmeaBundler, WithoutGSATheGGAHDOPStaysAndTheModeIsEmpty) {
  const Fed run = Feed({kRMC, kGGA});
  ASSERT_EQ(run.measurements.size(), 1u);
  EXPECT_DOUBLE_EQ(run.measurements[0].dop.hdop, 0.9);
  EXPECT_EQ(run.measurements[0].dop.pdop, 0);
  EXPECT_EQ(run.measurements[0].dop.vdop, 0);
  EXPECT_EQ(run.measurements[0].gpsMode, "");
}

TEST(NmeaBundler, EveryGGAClosesTheBundle) {
  const std::string rmcEmpty = "Cannot process NMEA sentence bundle because rmc is empty.";
  struct Case {
    std::string name;
    std::vector<std::string> sentences;
    std::size_t measurements;
    int rmcEmptyLines;
  };
  // In case one, the first GGA finds no RMC and logs once, then RMC and GGA make a measurement. In
  // case two, the first GGA takes the RMC, so the second GGA logs. A bundle with no GGA yields
  // nothing and logs nothing.
  const std::vector<Case> cases = {
      {"GGA first, then RMC and GGA", {kGGA, kRMC, kGGA}, 1, 1},
      {"a second GGA finds the RMC forgotten", {kRMC, kGGA, kGGA}, 1, 1},
      {"a GSA after the GGA belongs to the next bundle", {kRMC, kGGA, kGSA, kGGA}, 1, 1},
      {"two fixes", {kRMC, kGSA, kGGA, kRMC, kGSA, kGGA}, 2, 0},
      {"only GGA", {kGGA}, 0, 1},
      {"RMC and GSA without GGA", {kRMC, kGSA}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Fed run = Feed(c.sentences);
    EXPECT_EQ(run.measurements.size(), c.measurements);
    const LogRecord* line = Find(run, rmcEmpty);
    // The first such line must exist exactly when any is expected, and the count covers them all.
    // Every case uses kGGA, so the gga field always holds it.
    EXPECT_EQ(line != nullptr, c.rmcEmptyLines > 0);
    int n = 0;
    for (const LogRecord& r : run.records) n += r.Message() == rmcEmpty ? 1 : 0;
    EXPECT_EQ(n, c.rmcEmptyLines);
    if (line != nullptr) {
      EXPECT_EQ(line->Level(), "debug");
      EXPECT_EQ(line->Get("gga"), kGGA);
    }
  }
}

TEST(NmeaBundler, TheLastRMCBeforeTheGGAWins) {
  // A second RMC, one second later at 10.0 kn: the measurement takes its time 12:35:20 and its
  // speed, 10.0 × 1.852 = 18.52.
  const std::string later =
      Framed("GPRMC,123520,A,4807.038,N,01131.000,E,010.0,090.0,230324,003.1,W");
  const Fed run = Feed({kRMC, later, kGGA});
  ASSERT_EQ(run.measurements.size(), 1u);
  EXPECT_EQ(run.measurements[0].headingSpeed.dateTime, Utc(2024, 3, 23, 12, 35, 20));
  EXPECT_DOUBLE_EQ(run.measurements[0].headingSpeed.speed, 18.52);
}

TEST(NmeaBundler, RMCWithoutValidFixDropsTheBundle) {
  // Status V in place of A marks the RMC as not valid.
  const std::string invalid =
      Framed("GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230324,003.1,W");
  // Both GGAs follow the rejected RMC, and neither produces a measurement.
  const Fed run = Feed({invalid, kGGA, kGSA, kGGA});
  EXPECT_TRUE(run.measurements.empty());
  const LogRecord* line = Find(run, "Failed to parse rmc");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->Level(), "error");
  EXPECT_EQ(line->Get("error"), "no valid RMC record");
  EXPECT_EQ(line->Get("nmeaSentence"), invalid);
  EXPECT_TRUE(line->Has("speed"));
  EXPECT_EQ(line->Get("antenna"), "GNSS1");
  // The bundle was emptied: the next GGA has no RMC.
  EXPECT_NE(Find(run, "Cannot process NMEA sentence bundle because rmc is empty."), nullptr);
}

TEST(NmeaBundler, InvalidPositionIsReportedWithItsOwnText) {
  struct Case {
    std::string gga;
    std::string message;
  };
  // Fix quality 0 and an empty fix quality give the same text; 03 satellites falls below the
  // minimum of four.
  const std::vector<Case> cases = {
      {Framed("GPGGA,123519,4807.038,N,01131.000,E,0,08,0.9,545.4,M,46.9,M,,"),
       "invalid or empty fix quality"},
      {Framed("GPGGA,123519,4807.038,N,01131.000,E,,08,0.9,545.4,M,46.9,M,,"),
       "invalid or empty fix quality"},
      {Framed("GPGGA,123519,4807.038,N,01131.000,E,1,03,0.9,545.4,M,46.9,M,,"),
       "number of satellites should be at least 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gga);
    const Fed run = Feed({kRMC, kGSA, c.gga});
    EXPECT_TRUE(run.measurements.empty());
    const LogRecord* line = Find(run, c.message);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->Level(), "error");
    // These lines carry validation=false and the decoded position, but no error field, unlike the
    // RMC failure above.
    EXPECT_EQ(line->Get("validation"), "false");
    EXPECT_EQ(line->Get("nmeaSentence"), c.gga);
    EXPECT_TRUE(line->Has("position"));
    EXPECT_FALSE(line->Has("error"));
  }
}

TEST(NmeaBundler, UndecodableSentences) {
  const std::string badGPGSA = testing::BadChecksum("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1");
  const std::string badGNGSA = testing::BadChecksum("GNGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1");
  const std::string gsv =
      Framed("GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00");

  // A GPGSA with a wrong checksum: the two debug lines only.
  Fed run = Feed({badGPGSA});
  // The received line comes first, then the parse failure with a non-empty error field; nothing
  // else is logged.
  EXPECT_EQ(
      Messages(run, "debug"),
      (std::vector<std::string>{std::string("Received NMEA sentence [") + badGPGSA + "]",
                                std::string("Failed to parse NMEA sentence [") + badGPGSA + "]"}));
  EXPECT_EQ(run.records.size(), 2u);
  EXPECT_FALSE(run.records[1].Get("error").empty());

  // A GNGSA with a wrong checksum: reported at error level the first time.
  run = Feed({badGNGSA});
  const LogRecord* line = Find(run, "GetType failed");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->Level(), "error");
  EXPECT_EQ(line->Get("sentence"), badGNGSA);
  EXPECT_FALSE(line->Get("error").empty());

  // An unsupported type: ignored, naming its prefix.
  run = Feed({gsv});
  EXPECT_EQ(Messages(run, "debug"),
            (std::vector<std::string>{std::string("Received NMEA sentence [") + gsv + "]",
                                      "Ignoring unsupported NMEA sentence [GPGSV]"}));
  EXPECT_EQ(run.records.size(), 2u);

  // None of them disturbs a bundle under way.
  run = Feed({kRMC, badGNGSA, gsv, badGPGSA, kGSA, kGGA});
  // The GSA that comes after the bad and unsupported sentences still sets the mode, so the
  // measurement reports 3D.
  ASSERT_EQ(run.measurements.size(), 1u);
  EXPECT_EQ(run.measurements[0].gpsMode, "3D");
}

// The debug lines that show a sentence show all of it, a NUL byte and what follows it included.
TEST(NmeaBundler, DebugLinesShowTheWholeSentence) {
  using namespace std::string_literals;
  // The s suffix keeps the embedded NUL inside the std::string; a C string would end at it.
  const std::string nulInside = "$GPGGA,1\0tail*00"s;
  const std::string nulInPrefix = Framed("GP\0SV,1"s);
  struct Case {
    std::string sentence;
    std::vector<std::string> debug;
  };
  const Case cases[] = {
      {nulInside,
       {"Received NMEA sentence [" + nulInside + "]",
        "Failed to parse NMEA sentence [" + nulInside + "]"}},
      {nulInPrefix,
       {"Received NMEA sentence [" + nulInPrefix + "]",
        "Ignoring unsupported NMEA sentence [GP\0SV]"s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentence);
    const Fed run = Feed({c.sentence});
    EXPECT_EQ(Messages(run, "debug"), c.debug);
  }
}

// GN and GL talkers work like GP: GSA mode 2 gives 2D, S and W make both coordinates negative, and
// the GGA's 12 satellites are kept.
TEST(NmeaBundler, TalkersDoNotMatter) {
  const Fed run = Feed({Framed("GNRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230324,003.1,W"),
                        Framed("GLGSA,A,2,04,05,,09,12,,,24,,,,,2.5,1.3,2.1"),
                        Framed("GNGGA,123519,4807.038,S,01131.000,W,2,12,0.9,545.4,M,46.9,M,,")},
                       "GNSS2");
  ASSERT_EQ(run.measurements.size(), 1u);
  EXPECT_EQ(run.measurements[0].gpsMode, "2D");
  EXPECT_EQ(run.measurements[0].antenna, "GNSS2");
  EXPECT_LT(run.measurements[0].position.latitude, 0);
  EXPECT_LT(run.measurements[0].position.longitude, 0);
  EXPECT_EQ(run.measurements[0].position.satellites, 12);
}

TEST(NmeaBundler, FullQueueMakesTheBundlerWait) {
  // A queue with one slot: the first measurement fills it, and the second Process call blocks
  // until a receive frees room.
  GnssStream queue(1);
  logging::LogDeduplicator dedup;
  NmeaBundler bundler(dedup, logging::Root(), queue);
  std::atomic<int> bundles{0};
  std::jthread reader([&] {
    for (int i = 0; i < 3; ++i) {
      bundler.Process(kRMC, "GNSS1", "1");
      bundler.Process(kGGA, "GNSS1", "1");
      ++bundles;
    }
  });
  // The first fits, the second waits for room. A bundler that did not wait would return and go
  // on to the third bundle instead.
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  // Polls rather than sleeping a fixed time; the loop stops when a sender waits, when all three
  // bundles have returned, or after 10 s.
  while (queue.SendersWaiting() == 0 && bundles < 3 && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(queue.SendersWaiting(), 1u);
  EXPECT_EQ(queue.Size(), 1u);
  EXPECT_EQ(bundles.load(), 1);
  // Each receive frees the slot for the next send. Three receives of up to 10 s each let the
  // thread finish all its bundles before the join.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(queue.ReceiveFor(10s).has_value());
  reader.join();
  EXPECT_EQ(bundles.load(), 3);
}

}  // namespace
}  // namespace position::ccutcpclient
