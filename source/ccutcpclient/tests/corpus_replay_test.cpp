// Recordings from real receivers, replayed through a fake control unit: the reader and bundler
// give one measurement per GGA with a valid fix that follows a valid RMC.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "source/ccutcpclient/tests/reader_harness.h"

namespace position::ccutcpclient {
namespace {

using namespace std::chrono_literals;

std::string ReadCorpus(const std::string& name) {
  const char* source = std::getenv("POSITION_SOURCE_DIR");
  std::ifstream in(std::string(source ? source : ".") + "/testdata/nmea-corpus/" + name,
                   std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The expected counts were made apart from the decoder, from the recordings' text: GGA sentences
// (checksum good) with a fix quality other than empty or 0 and at least four satellites, whose
// preceding RMC since the previous GGA has status A and a date and time.
TEST(CorpusReplay, OneMeasurementPerValidFix) {
  struct Case {
    const char* recording;
    int measurements;
  };
  const Case cases[] = {
      {"gpsd-quectel-l76k-nmea.nmea", 150},  // every one of its 150 GGA
      {"gpsd-ublox-neo-m9n-nmea.nmea", 61},  // every one of its 61 GGA
      {"gpsd-haicom-305N.nmea", 67},         // of 73 GGA
      {"gpsd-myguide-3100.nmea", 8},         // of 13 GGA
      {"gpsd-ublox-lea-4h.nmea", 5},         // of 14 GGA
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recording);
    const std::string recording = ReadCorpus(c.recording);
    ASSERT_FALSE(recording.empty());

    testing::Harness h;
    h.ccu_->Enqueue({fakeccu::Send(recording), fakeccu::Close()});
    h.StartLoop();
    int got = 0;
    // Drain while the reader works; the connection's end means every sentence was handled.
    while (h.logs_.Count(testing::kFailed) == 0) {
      if (h.queue_.ReceiveFor(20ms)) ++got;
    }
    h.Stop();
    while (h.queue_.ReceiveFor(0ms)) ++got;
    EXPECT_EQ(got, c.measurements);
    EXPECT_EQ(h.FirstFailure(),
              std::string("failed to read char from server ") + h.ccu_->Address() + ": EOF");
  }
}

}  // namespace
}  // namespace position::ccutcpclient
