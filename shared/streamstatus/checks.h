// The judgement of each stream at one moment: its age and its check state, from the thresholds
// below (the one place they are defined). The three outputs render the same judgement.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/streamstatus/status.h"

namespace position::streamstatus {

// The local check's state, and its number in every output.
enum class CheckState { kOk = 0, kWarn = 1, kCrit = 2 };

// An antenna: CRIT when not connected or its last fix is older than kFixCrit, WARN when older
// than kFixWarn.
inline constexpr std::chrono::seconds kFixWarn{10};
inline constexpr std::chrono::seconds kFixCrit{30};
// AMQP: WARN when the last publication is older than this (CRIT when not connected once tried).
inline constexpr std::chrono::seconds kPublicationWarn{60};
// TCMS: the last valid speed.
inline constexpr std::chrono::seconds kSpeedWarn{10};
inline constexpr std::chrono::seconds kSpeedCrit{30};
// An IT endpoint: CRIT while its breaker is open or after more than kFailuresCrit failures in a row
// (the count at which a breaker opens, for the endpoints that have none), WARN while half-open or
// after a failure; the age of its last success is shown only, as an endpoint has nothing to send
// while its source is down (and that source's own check alarms).
inline constexpr std::uint64_t kFailuresCrit = 5;

struct AntennaCheck {
  int number = 1;
  AntennaRecord::Snapshot read;
  Clock::duration fixAge{};  // since the last fix, or since the start without one
  CheckState state = CheckState::kOk;
};

struct ItCheck {
  Endpoint endpoint = Endpoint::kGnssData;
  ItRecord::Snapshot read;
  Clock::duration successAge{};
  CheckState state = CheckState::kOk;
};

struct AmqpCheck {
  AmqpRecord::Snapshot read;
  Clock::duration publicationAge{};
  CheckState state = CheckState::kOk;
};

struct TcmsCheck {
  TcmsRecord::Snapshot read;
  Clock::duration speedAge{};
  CheckState state = CheckState::kOk;
};

// The streams in use, in the outputs' order: GNSS1, GNSS2, the IT endpoints, AMQP, TCMS.
struct Checks {
  std::vector<AntennaCheck> antennas;
  std::vector<ItCheck> it;
  std::optional<AmqpCheck> amqp;
  std::optional<TcmsCheck> tcms;
};

Checks Judge(const Status& status, Clock::time_point now);

// "Position GNSS1", "Position IT gnssdata", "Position AMQP", "Position TCMS".
std::string ServiceName(const AntennaCheck& check);
std::string ServiceName(const ItCheck& check);
inline constexpr const char* kAmqpService = "Position AMQP";
inline constexpr const char* kTcmsService = "Position TCMS";

// Seconds with one decimal ("0.4", "42.0"), as every output writes an age.
std::string AgeText(Clock::duration age);

}  // namespace position::streamstatus
