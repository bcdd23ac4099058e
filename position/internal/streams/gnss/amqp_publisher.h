// The position publisher: puts the unit's latest position on the AMQP address "pubsub.position" as
// a small JSON message that says whether it comes from the preferred antenna. One publisher per
// process, made and set up on the first Send.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pkg/amqp/connection.h"
#include "pkg/errors/error.h"
#include "pkg/logging/deduplicator.h"
#include "pkg/logging/logger.h"
#include "pkg/masterdata/rsi_record.h"
#include "position/internal/streams/gnss/position_message.h"
#include "position/internal/streams/gnss/reconnect_delay.h"
#include "position/internal/streams/measurement/measurement.h"

namespace gnss {

inline constexpr const char* kMasterdataDir = "/opt/share/masterdata";
inline constexpr const char* kPositionAddress = "pubsub.position";
inline constexpr std::chrono::seconds kPositionExpiry{120};

// What Send returns: the position message it built, whether published or not, and the send error.
struct SendResult {
  PositionMessage message;
  std::optional<errors::Error> error;
};

// Publishes positions over one AMQP connection and sets it up again after a loss. A class: Send
// keeps the connection, the sender and the reconnect state consistent under mutex_. Its members
// are public for the set-up functions below and for tests, which read and age that state.
class AmqpPublisher {
 public:
  // Publishes one measurement: see PublishPosition.
  SendResult Send(const Measurement& m);

  std::vector<masterdata::RsiRecord> antennas_;  // the unit's GNSS antennas, masterdata order
  logging::LogDeduplicator dedup_;               // send and set-up failures
  std::string secret_;                           // AMQP_SECRET
  std::string credential_;                       // AMQP_CREDENTIAL
  std::string url_;                              // AMQP_URL
  std::string rsu_;                              // the unit's number

  // mutex_ guards what Send changes: the connection, the sender, their logger and the reconnect
  // state. A publisher without a working sender (no broker at the first Send, a connection or link
  // lost later) sets up again on a later Send, once the pause after the last attempt
  // (ReconnectDelay) has passed.
  std::mutex mutex_;
  std::unique_ptr<amqp::Connection> connection_;  // absent without a working connection
  std::unique_ptr<amqp::Sender> sender_;          // absent: positions are skipped
  logging::Entry logger_;  // the logger with the field amqp (the URL, password replaced)
  ReconnectSettings reconnect_;
  std::chrono::steady_clock::time_point lastSetUp_{};  // when the last attempt ended
  int refusedLogins_ = 0;                              // attempts in a row refused for the login
  double lastDraw_ = 0.5;                              // the random draw for the current pause

 private:
  void SetUpAgain();
  void AttemptEnded(const errors::Result<void>& attempt);
  void DropConnection();

  friend std::unique_ptr<AmqpPublisher> NewAmqpPublisher(const std::string&, ReconnectSettings);
};

// Publishes one measurement through the process-wide publisher, made on the first call. Returns the
// position message, and the send error or nothing; nothing is published (and no error returned)
// while the publisher has no sender.
SendResult PublishPosition(const Measurement& m);

// The process-wide publisher, made and set up once.
AmqpPublisher& ProcessPublisher();

// A publisher set up from the environment, with its antennas read from `masterdataDir`: what
// ProcessPublisher makes once with kMasterdataDir. Tests make their own, and may give it a clock
// and a random source.
std::unique_ptr<AmqpPublisher> NewAmqpPublisher(const std::string& masterdataDir,
                                                ReconnectSettings reconnect = {});

// rsu, then AMQP_URL, AMQP_SECRET and AMQP_CREDENTIAL, in this order.
void RetrieveEnvironment(AmqpPublisher& p);

// The variable's value; not set: a debug line "No <name> defined in environment" and the empty
// text.
std::string GetEnvVar(const std::string& name);

// Opens the connection and the sender for "pubsub.position"; without AMQP_URL, nothing. Returns
// success or why it failed.
errors::Result<void> SetUpAmqp(AmqpPublisher& p);

// The antenna with the lowest moving accuracy below 1000 (the first on a tie), else "GNSS1".
std::string PreferredAntenna(const std::vector<masterdata::RsiRecord>& antennas);

}  // namespace gnss
