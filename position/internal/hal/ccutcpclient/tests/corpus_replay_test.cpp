// Recordings from real receivers, replayed through a fake control unit: the reader and bundler
// give one measurement per GGA with a valid fix that follows a valid RMC.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "position/internal/hal/ccutcpclient/nmea/nmea_parser.h"
#include "position/internal/hal/ccutcpclient/tests/reader_harness.h"

namespace ccutcpclient {
namespace {

using namespace std::chrono_literals;
using testing::CountMessage;
using testing::Has;
using testing::WaitForCount;
using testing::WithMessage;

std::string ReadCorpus(const std::string& name) {
  const char* shared = std::getenv("POSITION_SHARED_DIR");
  std::ifstream in(std::string(shared ? shared : "../shared") + "/nmea-corpus/" + name,
                   std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Counted line by line, straight from the decoder: a GGA whose position is valid, when the
// latest RMC since the previous GGA decoded with a valid fix.
int ExpectedMeasurements(const std::string& recording) {
  int count = 0;
  bool rmcValid = false;
  std::istringstream lines(recording);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t dollar = line.find('$');
    const std::size_t star = line.find('*', dollar == std::string::npos ? 0 : dollar);
    if (dollar == std::string::npos || star == std::string::npos) continue;
    const std::string sentence = line.substr(dollar, star + 3 - dollar);
    errors::Result<std::string> type = nmea::GetType(sentence);
    if (!type) continue;
    if (*type == "RMC") rmcValid = !nmea::ParseRMC(sentence).error.has_value();
    if (*type != "GGA") continue;
    nmea::Decoded<nmea::Position> p = nmea::ParseGGA(sentence);
    if (rmcValid && !p.error && p.value.Validate()) ++count;
    rmcValid = false;
  }
  return count;
}

TEST(CorpusReplay, OneMeasurementPerValidFix) {
  for (const char* name :
       {"gpsd-quectel-l76k-nmea.nmea", "gpsd-ublox-neo-m9n-nmea.nmea", "gpsd-haicom-305N.nmea",
        "gpsd-myguide-3100.nmea", "gpsd-ublox-lea-4h.nmea"}) {
    SCOPED_TRACE(name);
    const std::string recording = ReadCorpus(name);
    ASSERT_FALSE(recording.empty());
    const int want = ExpectedMeasurements(recording);
    EXPECT_GT(want, 0);

    testing::Harness h;
    h.ccu_->Enqueue({fakeccu::Send(recording), fakeccu::Close()});
    h.StartLoop();
    int got = 0;
    // Drain while the reader works; the connection's end means every sentence was handled.
    while (CountMessage(h.logs_, testing::kFailed) == 0) {
      if (h.queue_.ReceiveFor(20ms)) ++got;
    }
    h.Stop();
    while (h.queue_.ReceiveFor(0ms)) ++got;
    EXPECT_EQ(got, want);
    EXPECT_EQ(h.FirstFailure(),
              std::string("failed to read char from server ") + h.ccu_->Address() + ": EOF");
  }
}

}  // namespace
}  // namespace ccutcpclient
