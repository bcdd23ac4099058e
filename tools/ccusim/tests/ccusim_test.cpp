#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tools/ccusim/options.h"
#include "tools/ccusim/recording.h"
#include "tools/ccusim/replay_server.h"

namespace {

using ccusim::ParsedOptions;

struct OptionCase {
  std::vector<std::string> args;
  ParsedOptions::Kind kind;
  std::uint16_t gnss1 = 8006, gnss2 = 8007;
  double rate = 1.0;
  bool loop = true;
  std::string file = "default.nmea";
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

std::string fixturePath() {
  return std::string(std::getenv("POSITION_SOURCE_DIR")) +
         "/tools/ccusim/data/gpsd-ublox-neo-m9n-nmea.nmea";
}

// The shipped recording: 61 fixes, one GGA each.
TEST(CcusimRecording, ShippedRecordingHasItsFixes) {
  std::string error;
  const auto recording = ccusim::LoadRecording(fixturePath(), error);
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

int connectTo(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

std::string readAll(int fd) {
  std::string bytes;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, n);
  ::close(fd);
  return bytes;
}

// Without looping each client gets the whole recording from the top, then the end of the stream.
TEST(CcusimReplay, EachClientGetsTheRecordingFromTheTop) {
  // The server's threads run until the program ends: what they read is never destroyed.
  static const auto* recording = new ccusim::Recording(
      ccusim::CutIntoCycles("$GPRMC,1*00\n$GPGGA,1*00\n$GPRMC,2*00\n$GPGGA,2*00\n"));
  static const auto* options = new ccusim::Options{.recording = "", .rate = 1000, .loop = false};
  std::uint16_t port = 0;
  std::string error;
  const int listener = ccusim::Listen(port, error);
  ASSERT_GE(listener, 0) << error;
  ASSERT_NE(port, 0);
  // Serves for the rest of the test program.
  std::thread(ccusim::AcceptClients, listener, std::string("GNSS1"), std::cref(*recording),
              std::cref(*options))
      .detach();

  const std::string expected = "$GPRMC,1*00\r\n$GPGGA,1*00\r\n$GPRMC,2*00\r\n$GPGGA,2*00\r\n";
  EXPECT_EQ(readAll(connectTo(port)), expected);
  EXPECT_EQ(readAll(connectTo(port)), expected);
}

}  // namespace
