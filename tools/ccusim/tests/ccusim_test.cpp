#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shared/nmea/framing.h"
#include "tools/ccusim/live_time.h"
#include "tools/ccusim/misbehaviour.h"
#include "tools/ccusim/options.h"
#include "tools/ccusim/recording.h"
#include "tools/ccusim/replay_script.h"

namespace position {

namespace {

using ccusim::ParsedOptions;
using namespace std::chrono_literals;

struct OptionCase {
  std::vector<std::string> args;
  ParsedOptions::Kind kind;
  std::uint16_t gnss1 = 8006, gnss2 = 8007;
  double rate = 1.0;
  bool loop = true;
  std::string file = "default.nmea";
  bool live = false;
  ccusim::Misbehaviour misbehaviour = ccusim::Misbehaviour::None;
};

TEST(CcusimOptions, Table) {
  using K = ParsedOptions::Kind;
  const std::vector<OptionCase> cases = {
      {{}, K::Run},
      {{"--help"}, K::Help},
      {{"-h"}, K::Help},
      {{"--gnss1-port", "0", "--gnss2-port", "65535"}, K::Run, 0, 65535},
      {{"--rate", "2.5", "--no-loop", "--file", "x.nmea"},
       K::Run,
       8006,
       8007,
       2.5,
       false,
       "x.nmea"},
      {{"--gnss1-port", "65536"}, K::Error},
      {{"--gnss1-port", "-1"}, K::Error},
      {{"--gnss2-port", "80x"}, K::Error},
      {{"--rate", "0"}, K::Error},
      {{"--rate", "-1"}, K::Error},
      {{"--rate", "nan"}, K::Error},
      {{"--rate", "inf"}, K::Error},
      {{"--rate", "1001"}, K::Error},
      {{"--rate"}, K::Error},
      {{"--port", "1"}, K::Error},
      {{"--live"}, K::Run, 8006, 8007, 1.0, true, "default.nmea", true},
      {{"--misbehave", "stall"},
       K::Run,
       8006,
       8007,
       1.0,
       true,
       "default.nmea",
       false,
       ccusim::Misbehaviour::Stall},
      {{"--misbehave", "garbage"},
       K::Run,
       8006,
       8007,
       1.0,
       true,
       "default.nmea",
       false,
       ccusim::Misbehaviour::Garbage},
      {{"--misbehave", "no-dollar"},
       K::Run,
       8006,
       8007,
       1.0,
       true,
       "default.nmea",
       false,
       ccusim::Misbehaviour::NoDollar},
      {{"--misbehave", "half"},
       K::Run,
       8006,
       8007,
       1.0,
       true,
       "default.nmea",
       false,
       ccusim::Misbehaviour::Half},
      {{"--misbehave", "none"}, K::Run},
      {{"--misbehave", "Stall"}, K::Error},
      {{"--misbehave"}, K::Error},
  };
  for (const OptionCase& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const ParsedOptions parsed = ccusim::ParseOptions(c.args, "default.nmea");
    ASSERT_EQ(parsed.kind, c.kind) << parsed.error;
    if (c.kind == K::Error) {
      EXPECT_FALSE(parsed.error.empty());
    }
    if (c.kind != K::Run) continue;
    EXPECT_EQ(parsed.options.gnss1Port, c.gnss1);
    EXPECT_EQ(parsed.options.gnss2Port, c.gnss2);
    EXPECT_EQ(parsed.options.rate, c.rate);
    EXPECT_EQ(parsed.options.loop, c.loop);
    EXPECT_EQ(parsed.options.recording, c.file);
    EXPECT_EQ(parsed.options.live, c.live);
    EXPECT_EQ(parsed.options.misbehaviour, c.misbehaviour);
  }
}

// Cycles end at each GGA (any talker); line ends become CR LF; blank lines go; a tail stays.
TEST(CcusimRecording, CutsIntoCyclesEndingAtGGA) {
  const std::string text =
      "$GPGSA,a*00\n$GPRMC,b*00\r\n$GPGGA,c*00\n\n$GNRMC,d*00\r\n$GNGGA,e*00\r\n!AIVDM,f*00";
  const ccusim::Recording r = ccusim::CutIntoCycles(text);
  ASSERT_EQ(r.cycles.size(), 3u);
  EXPECT_EQ(r.cycles[0], "$GPGSA,a*00\r\n$GPRMC,b*00\r\n$GPGGA,c*00\r\n");
  EXPECT_EQ(r.cycles[1], "$GNRMC,d*00\r\n$GNGGA,e*00\r\n");
  EXPECT_EQ(r.cycles[2], "!AIVDM,f*00\r\n");
  EXPECT_TRUE(ccusim::CutIntoCycles("\n\r\n").cycles.empty());
}

// 2026-12-16 11:22:33.456 UTC
std::chrono::system_clock::time_point LiveMoment() {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(1797420153456LL));
}

// Every time and date field of a fix moves to the given moment; the sentences still pass the
// decoder's framing and checksum check; empty fields, other sentences and line ends stay.
TEST(CcusimLive, RewritesTimesAndDatesWithValidChecksums) {
  const std::string cycle =
      "$GNRMC,223745.00,A,3806.62964,N,12237.61382,W,0.040,,110720,,,D,V*0E\r\n"
      "$GNVTG,,T,,M,0.040,N,0.075,K,D*3E\r\n"
      "$GNGGA,223745.00,3806.62964,N,12237.61382,W,2,12,0.54,83.1,M,-29.5,M,,0000*44\r\n"
      "$GNGLL,3806.62964,N,12237.61382,W,223745.00,A,D*6F\r\n"
      "$GNZDA,223745.00,11,07,2020,00,00*7E\r\n"
      "$GNGST,,,,,,,,*49\r\n";
  const std::string live = ccusim::WithTime(cycle, LiveMoment());

  // The framed sentences are views into `live`.
  std::vector<nmea::FramedSentence> sentences;
  std::size_t start = 0;
  for (std::size_t end; (end = live.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string_view line = std::string_view(live).substr(start, end - start);
    nmea::FramedSentence& framed = sentences.emplace_back();
    const auto err = nmea::FrameSentence(line, framed);
    ASSERT_FALSE(err) << line << ": " << err->Text();
  }
  EXPECT_EQ(start, live.size());
  ASSERT_EQ(sentences.size(), 6u);
  EXPECT_EQ(sentences[0].Field(0), "112233.45");
  EXPECT_EQ(sentences[0].Field(8), "161226");
  EXPECT_EQ(sentences[0].Field(2), "3806.62964");
  EXPECT_EQ(sentences[1].raw, "$GNVTG,,T,,M,0.040,N,0.075,K,D*3E");
  EXPECT_EQ(sentences[2].Field(0), "112233.45");
  EXPECT_EQ(sentences[2].Field(12), "");
  EXPECT_EQ(sentences[3].Field(4), "112233.45");
  std::vector<std::string> zdaFields;
  for (std::size_t k = 0; k < sentences[4].fieldCount; ++k) {
    zdaFields.emplace_back(sentences[4].Field(k));
  }
  EXPECT_EQ(zdaFields, (std::vector<std::string>{"112233.45", "16", "12", "2026", "00", "00"}));
  EXPECT_EQ(sentences[5].raw, "$GNGST,,,,,,,,*49");
}

// Text that is not a whole sentence, or has no time to change, passes unchanged (a wrong checksum
// included).
TEST(CcusimLive, LeavesOtherTextAlone) {
  for (const std::string text :
       {"", "no sentence\r\n", "$GNRMC,1,2\r\n", "$GNGGA*", "!AIVDM,x*00", "$GNGST,,,,*00\r\n"}) {
    EXPECT_EQ(ccusim::WithTime(text, LiveMoment()), text);
  }
  EXPECT_EQ(ccusim::Checksum("GNVTG,,T,,M,0.040,N,0.075,K,D"), "3E");
}

TEST(CcusimMisbehaviour, GeneratedTextKeepsItsPromise) {
  const std::string text = ccusim::TextWithoutDollar(5000, 7);
  EXPECT_EQ(text.size(), 5000u);
  EXPECT_EQ(text.find_first_of("$*\r\n"), std::string::npos);
  // Consecutive chunks continue one another.
  EXPECT_EQ(ccusim::TextWithoutDollar(10, 0) + ccusim::TextWithoutDollar(10, 10),
            ccusim::TextWithoutDollar(20, 0));

  std::mt19937 rng(1);
  EXPECT_EQ(ccusim::GarbageBurst(rng, 4096).size(), 4096u);

  const ccusim::Recording recording =
      ccusim::CutIntoCycles("$GNRMC,223745.00,A,3806.62964,N*0E\n$GNGGA,1*00\n");
  EXPECT_EQ(ccusim::HalfSentence(recording), "$GNRMC,223745.0");
}

// Reads what the misbehaving side sends until it closes, or until `limit` bytes came.
std::string ReadUpTo(int fd, std::size_t limit) {
  std::string bytes;
  char buffer[4096];
  ssize_t n;
  while (bytes.size() < limit && (n = ::read(fd, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, n);
  return bytes;
}

int ConnectTo(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

// A client of a fake control unit playing `script`.
struct Served {
  std::unique_ptr<fakeccu::FakeCcu> ccu;
  int fd = -1;
};
Served Serve(fakeccu::Script script) {
  Served s;
  auto started = fakeccu::FakeCcu::Start();
  if (!started) {
    ADD_FAILURE() << started.error().Text();
    return s;
  }
  s.ccu = std::move(*started);
  s.ccu->SetDefault(std::move(script));
  s.fd = ConnectTo(s.ccu->Port());
  return s;
}

TEST(CcusimMisbehaviour, EachModeOnARealConnection) {
  const ccusim::Recording recording =
      ccusim::CutIntoCycles("$GNRMC,223745.00,A,3806.62964,N*0E\n$GNGGA,1*00\n");
  using M = ccusim::Misbehaviour;
  struct Case {
    M mode;
    bool closesItself;
  };
  for (const Case c : {Case{M::Half, true}, Case{M::Garbage, false}, Case{M::NoDollar, false},
                       Case{M::Stall, false}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    Served served = Serve(ccusim::MisbehaviourScript(c.mode, recording));
    ASSERT_GE(served.fd, 0);
    if (c.closesItself) {
      EXPECT_EQ(ReadUpTo(served.fd, 1 << 20), "$GNRMC,223745.0");
    } else if (c.mode == M::Stall) {
      timeval shortWait{0, 200000};
      ::setsockopt(served.fd, SOL_SOCKET, SO_RCVTIMEO, &shortWait, sizeof shortWait);
      char byte;
      EXPECT_LT(::read(served.fd, &byte, 1), 0);  // nothing within the wait
    } else {
      const std::string bytes = ReadUpTo(served.fd, 3000);
      EXPECT_GE(bytes.size(), 3000u);
      if (c.mode == M::NoDollar) {
        EXPECT_EQ(bytes.find_first_of("$*\r\n"), std::string::npos);
      }
    }
    // The client going away ends the server side.
    ::close(served.fd);
    EXPECT_TRUE(served.ccu->WaitEnded(1, 10s));
  }
}

std::string FixturePath() {
  return std::string(std::getenv("POSITION_SOURCE_DIR")) +
         "/testdata/nmea-corpus/gpsd-ublox-neo-m9n-nmea.nmea";
}

// The shipped recording: 61 fixes, one GGA each.
TEST(CcusimRecording, ShippedRecordingHasItsFixes) {
  std::string error;
  const auto recording = ccusim::LoadRecording(FixturePath(), error);
  ASSERT_TRUE(recording) << error;
  std::size_t withGGA = 0;
  for (const std::string& cycle : recording->cycles) {
    withGGA += cycle.find("$GNGGA,") != std::string::npos;
  }
  EXPECT_EQ(withGGA, 61u);
}

TEST(CcusimRecording, MissingFileIsAnError) {
  std::string error;
  EXPECT_FALSE(ccusim::LoadRecording("/nonexistent/file.nmea", error));
  EXPECT_EQ(error, "cannot read /nonexistent/file.nmea");
}

std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, n);
  ::close(fd);
  return bytes;
}

// Without looping each client gets the whole recording from the top, then the end of the stream;
// with looping it starts again after the last fix.
TEST(CcusimReplay, EachClientGetsTheRecordingFromTheTop) {
  const ccusim::Recording recording =
      ccusim::CutIntoCycles("$GPRMC,1*00\n$GPGGA,1*00\n$GPRMC,2*00\n$GPGGA,2*00\n");
  const std::string expected = "$GPRMC,1*00\r\n$GPGGA,1*00\r\n$GPRMC,2*00\r\n$GPGGA,2*00\r\n";
  Served once = Serve(ccusim::ScriptFor(recording, {.recording = "", .rate = 1000, .loop = false}));
  ASSERT_GE(once.fd, 0);
  EXPECT_EQ(ReadAll(once.fd), expected);
  EXPECT_EQ(ReadAll(ConnectTo(once.ccu->Port())), expected);

  Served looping = Serve(ccusim::ScriptFor(recording, {.recording = "", .rate = 1000}));
  ASSERT_GE(looping.fd, 0);
  EXPECT_EQ(ReadUpTo(looping.fd, 2 * expected.size()).substr(0, 2 * expected.size()),
            expected + expected);
  ::close(looping.fd);
}

// With --live every fix is stamped when it goes out, not when the script was made.
TEST(CcusimReplay, LiveFixesCarryTheTimeOfSending) {
  const ccusim::Recording recording = ccusim::CutIntoCycles("$GPGGA,010203.00,1*00\n");
  const fakeccu::Script script =
      ccusim::ScriptFor(recording, {.recording = "", .rate = 1000, .loop = false, .live = true});
  ASSERT_FALSE(script.empty());
  ASSERT_TRUE(script[0].make);
  const std::string sent = script[0].make();
  EXPECT_TRUE(sent.starts_with("$GPGGA,")) << sent;
  EXPECT_EQ(sent.find("010203.00"), std::string::npos) << sent;
}

}  // namespace

}  // namespace position
