// Shared pieces of the position publisher's tests: a fix, a publisher made from its settings, and a
// masterdata folder with the unit's antennas.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "delivery/gnss/amqp_publisher.h"
#include "shared/measurement/measurement.h"
#include "testsupport/masterdatafiles/masterdata_files.h"

namespace position::gnss::testing {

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

// A setting as the publisher takes it: a null pointer is a setting that is not there.
inline std::optional<std::string> Setting(const char* value) {
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// A publisher of unit kRsu with the antennas of `masterdataDir`, set up (or not) as the service
// makes one: to the brokers at `urls` with the login `credential` and `secret`.
inline std::unique_ptr<AmqpPublisher> MakePublisher(const std::string& masterdataDir,
                                                    std::optional<std::vector<std::string>> urls,
                                                    const char* credential = nullptr,
                                                    const char* secret = nullptr,
                                                    ReconnectSettings reconnect = {}) {
  return std::make_unique<AmqpPublisher>(PublisherSettings{.rsu = kRsu,
                                                           .urls = std::move(urls),
                                                           .secret = Setting(secret),
                                                           .credential = Setting(credential),
                                                           .masterdataDir = masterdataDir,
                                                           .reconnect = std::move(reconnect)});
}

// The same with one broker at `url` (null: AMQP_URL not set; empty: set but empty).
inline std::unique_ptr<AmqpPublisher> MakePublisher(const std::string& masterdataDir,
                                                    const char* url,
                                                    const char* credential = nullptr,
                                                    const char* secret = nullptr,
                                                    ReconnectSettings reconnect = {}) {
  std::optional<std::vector<std::string>> urls;
  if (url) urls.emplace(*url ? std::vector<std::string>{url} : std::vector<std::string>{});
  return MakePublisher(masterdataDir, std::move(urls), credential, secret, std::move(reconnect));
}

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

}  // namespace position::gnss::testing
