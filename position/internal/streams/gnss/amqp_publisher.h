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
  PositionMessage Message;
  std::optional<errors::Error> Error;
};

struct AmqpPublisher {
  std::vector<masterdata::RsiRecord> antennas;       // the unit's GNSS antennas, masterdata order
  std::unique_ptr<amqp::Connection> amqpConnection;  // absent without a working connection
  std::unique_ptr<amqp::Sender> amqpSender;          // absent: positions are skipped
  logging::LogDeduplicator dedup;                    // send and set-up failures
  logging::Entry logger;  // the logger with the field amqp (the URL, password replaced)
  std::string amqpSecret;
  std::string amqpCredential;
  std::string amqpUrl;
  std::string rsu;

  // A publisher without a working sender (no broker at the first Send, a connection or link lost
  // later) sets up again on a later Send, once the pause after the last attempt (ReconnectDelay)
  // has passed.
  ReconnectSettings reconnect;
  std::chrono::steady_clock::time_point lastSetUp{};  // when the last attempt ended
  int refusedLogins = 0;                              // attempts in a row refused for the login
  double lastDraw = 0.5;                              // the random draw for the current pause

  // Publishes one measurement: see PublishPosition.
  SendResult Send(const Measurement& m);

 private:
  void SetUpAgain();
  void AttemptEnded(const errors::Result<void>& attempt);
  void DropConnection();

  friend std::unique_ptr<AmqpPublisher> NewAmqpPublisher(const std::string&, ReconnectSettings);

  std::mutex sendMutex;  // Send may set up the connection again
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
