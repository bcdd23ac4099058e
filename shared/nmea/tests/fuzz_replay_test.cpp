// Replays the fuzz target's committed inputs (fuzz/corpus/nmea, and fuzz/regressions/nmea when
// present) through the same properties the fuzzer checks, so that a regression shows in every
// build without clang.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz/nmea_invariants.h"

namespace position {

namespace {

namespace fs = std::filesystem;

TEST(FuzzReplay, CommittedInputsKeepEveryProperty) {
  const char* source = std::getenv("POSITION_SOURCE_DIR");
  if (source == nullptr) source = NMEA_TEST_SOURCE_DIR;
  int inputs = 0;
  for (const char* dir : {"fuzz/corpus/nmea", "fuzz/regressions/nmea"}) {
    const fs::path path = fs::path(source) / dir;
    if (!fs::exists(path)) continue;
    for (const auto& entry : fs::directory_iterator(path)) {
      if (entry.path().extension() == ".md") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream data;
      data << in.rdbuf();
      for (const std::string& line : {data.str(), nmeafuzz::WithRepairedChecksum(data.str())}) {
        EXPECT_EQ(nmeafuzz::Violation(line), "") << entry.path() << ": " << line;
      }
      ++inputs;
    }
  }
  EXPECT_GE(inputs, 30);
}

}  // namespace

}  // namespace position
