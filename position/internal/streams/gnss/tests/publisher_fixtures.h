// Shared pieces of the position publisher's tests: a fix, the publisher's environment, and a
// masterdata folder with the unit's antennas.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "position/internal/streams/measurement/measurement.h"
#include "testsupport/masterdatafiles/masterdata_files.h"

namespace gnss::testing {

inline constexpr const char* kRsu = "2401";

// A fix taken at 14:16:16.250 UTC on 27 June 2023.
inline Measurement Fix(const std::string& antenna) {
  using namespace std::chrono;
  Measurement m;
  m.antenna = antenna;
  m.rsu = kRsu;
  m.position.latitude = 52;
  m.position.longitude = 4.891234567;
  m.headingSpeed.heading = 87.5;
  m.headingSpeed.speed = 101.25;
  m.headingSpeed.dateTime = sys_days{year{2023} / 6 / 27} + 14h + 16min + 16s + 250ms;
  return m;
}

inline std::string FixJson(bool preferred) {
  return std::string("{\"preferred\":") + (preferred ? "true" : "false") +
         ",\"latitude\":52,\"longitude\":4.891234567,\"heading\":87.5,\"speed\":101.25,"
         "\"timestamp\":\"2023-06-27T14:16:16.25Z\"}";
}

// Sets the variables the publisher reads; an absent value unsets the variable.
inline void SetEnv(const char* name, const char* value) {
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}
inline void PublisherEnv(const char* url, const char* credential = nullptr,
                         const char* secret = nullptr) {
  SetEnv("VESK_RSU_NR", kRsu);
  SetEnv("AMQP_URL", url);
  SetEnv("AMQP_CREDENTIAL", credential);
  SetEnv("AMQP_SECRET", secret);
}

// Puts the publisher's variables back as they were when the test program started, after every
// test: a test's settings never reach the next test, whichever way the test ends.
class RestorePublisherEnv : public ::testing::EmptyTestEventListener {
 public:
  RestorePublisherEnv() {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      if (const char* value = std::getenv(kNames[i])) saved_[i] = value;
    }
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      SetEnv(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
    }
  }

 private:
  static constexpr std::array<const char*, 4> kNames{"VESK_RSU_NR", "AMQP_URL", "AMQP_CREDENTIAL",
                                                     "AMQP_SECRET"};
  std::array<std::optional<std::string>, 4> saved_;
};
inline const bool kRestorePublisherEnvInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new RestorePublisherEnv);
  return true;
}();

// A masterdata folder whose rolling-stock item file lists GPS items (item number, moving accuracy)
// for the unit.
using GpsItems = std::vector<std::pair<std::string, std::string>>;  // item number, moving accuracy

class MasterdataFolder {
 public:
  explicit MasterdataFolder(const GpsItems& gpsItems) : folder_(Items(gpsItems)) {}
  const std::string& Path() const { return folder_.Path(); }

 private:
  static std::vector<masterdatafiles::Item> Items(const GpsItems& gpsItems) {
    std::vector<masterdatafiles::Item> items;
    for (const auto& [item, accuracy] : gpsItems) {
      items.push_back(masterdatafiles::Antenna(kRsu, item, accuracy));
    }
    return items;
  }
  masterdatafiles::Folder folder_;
};

}  // namespace gnss::testing
