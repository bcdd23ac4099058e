// The decoder keeps no shared state: antenna clients call it from their own threads at once.
// Run under ThreadSanitizer (label "concurrency"), this shows any hidden sharing.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "shared/nmea/decoder.h"
#include "shared/nmea/tests/test_sentences.h"

namespace position::nmea {
namespace {

using testing::WithChecksum;

// What one pass over the sentences yields, as text, for comparison between threads.
std::string DecodeAll(const std::vector<std::string>& sentences) {
  std::string out;
  for (const std::string& s : sentences) {
    const auto type = GetType(s);
    out += type ? *type : type.error().Text();
    const auto gga = ParseGGA(s);
    out += gga.value.time + (gga.error ? gga.error->Text() : "");
    const auto rmc = ParseRMC(s);
    out += std::to_string(rmc.value.dateTime.time_since_epoch().count()) +
           (rmc.error ? rmc.error->Text() : "");
    const auto gsa = ParseGSA(s);
    out += gsa.value.mode + (gsa.error ? gsa.error->Text() : "");
    out += '\n';
  }
  return out;
}

TEST(Concurrency, ThreadsDecodingAtOnceGetTheSameResults) {
  const std::vector<std::string> sentences = {
      std::string(testing::kGGA),
      std::string(testing::kRMC),
      std::string(testing::kGSA),
      WithChecksum("$GNRMC,235959.9999,A,4807.038,N,01131.000,E,0.1,84.4,311299,,,A"),
      WithChecksum("$GPRMC,123519,V,,,,,,,230394,,"),
      WithChecksum("$GPGGA,123519,,,,,0,00,99.99,,,,,,"),
      WithChecksum("$GPGSA,A,1,,,,,,,,,,,,,99.99,99.99,99.99"),
      "$PMTK001,604,3*32",
      "$GPGGA,123519*00",
      "no sentence",
  };
  const std::string expected = DecodeAll(sentences);
  std::vector<std::string> results(4);
  {
    std::vector<std::jthread> threads;
    for (std::string& result : results) {
      threads.emplace_back([&sentences, &result] {
        for (int round = 0; round < 200; ++round) {
          std::string got = DecodeAll(sentences);
          if (round == 0) {
            result = std::move(got);
          } else if (got != result) {
            result = "changed between rounds:\n" + got;
            break;
          }
        }
      });
    }
  }
  for (const std::string& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
}  // namespace position::nmea
