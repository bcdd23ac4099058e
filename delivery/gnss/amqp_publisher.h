// The position publisher: puts the unit's latest position on the AMQP address "pubsub.position" as
// a small JSON message that says whether it comes from the preferred antenna.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "delivery/gnss/position_message.h"
#include "delivery/gnss/reconnect_delay.h"
#include "shared/amqp/connection.h"
#include "shared/errors/error.h"
#include "shared/errors/result.h"
#include "shared/logging/deduplicator.h"
#include "shared/logging/logger.h"
#include "shared/masterdata/rsi_record.h"
#include "shared/measurement/measurement.h"
#include "shared/streamstatus/status.h"
#include "shared/sync/mutex.h"
#include "shared/sync/thread_annotations.h"

namespace position::gnss {

inline constexpr const char* kMasterdataDir = "/opt/share/masterdata";
inline constexpr const char* kPositionAddress = "pubsub.position";
inline constexpr std::chrono::seconds kPositionExpiry{120};

// What Send returns: the position message it built, whether published or not, or the send error.
using SendResult = errors::Result<PositionMessage>;

// Who publishes where: the unit, the broker and its login, and the masterdata that names the
// preferred antenna.
struct PublisherSettings {
  std::string rsu;
  // AMQP_URL's brokers, tried in this order; none: AMQP_URL is not set; none or empty: nothing is
  // published.
  std::optional<std::vector<std::string>> urls;
  std::optional<std::string> secret;      // AMQP_SECRET
  std::optional<std::string> credential;  // AMQP_CREDENTIAL
  std::string masterdataDir = kMasterdataDir;
  ReconnectSettings reconnect = {};  // tests give a clock and a random source
  // Where the publisher reports its connection and publications (none: nowhere).
  streamstatus::AmqpRecord* status = nullptr;
};

// Publishes positions over one AMQP connection and sets it up again after a loss. A class: Send
// keeps the connection, the sender and the reconnect state consistent under mutex_. Its members
// are public for the set-up functions below and for tests, which read and age that state.
class AmqpPublisher {
 public:
  // Logs a debug line "No <name> defined in environment" for each of the three settings that is
  // not set, sets up the connection and reads the antennas from the masterdata.
  explicit AmqpPublisher(PublisherSettings settings);

  // Publishes one measurement. Returns the position message, or the send error; nothing is
  // published (and no error returned) while the publisher has no sender.
  SendResult Send(const Measurement& m);

  std::vector<masterdata::RsiRecord> antennas_;  // the unit's GNSS antennas, masterdata order
  logging::LogDeduplicator dedup_;               // send and set-up failures
  std::string secret_;                           // AMQP_SECRET
  std::string credential_;                       // AMQP_CREDENTIAL
  std::vector<std::string> urls_;                // AMQP_URL's brokers
  std::string rsu_;                              // the unit's number
  streamstatus::AmqpRecord* status_ = nullptr;   // PublisherSettings::status

  // mutex_ guards what Send changes: the connection, the sender, their logger and the reconnect
  // state. A publisher without a working sender (no broker at the first Send, a connection or link
  // lost later) sets up again on a later Send, once the pause after the last attempt
  // (ReconnectDelay) has passed.
  syncutil::Mutex mutex_;
  // Absent without a working connection.
  std::unique_ptr<amqp::Connection> connection_ GUARDED_BY(mutex_);
  std::unique_ptr<amqp::Sender> sender_ GUARDED_BY(mutex_);  // absent: positions are skipped
  // The logger with the field amqp (the URL, password replaced).
  logging::Entry logger_ GUARDED_BY(mutex_);
  ReconnectSettings reconnect_ GUARDED_BY(mutex_);
  // When the last attempt ended.
  std::chrono::steady_clock::time_point lastSetUp_ GUARDED_BY(mutex_){};
  int refusedLogins_ GUARDED_BY(mutex_) = 0;  // attempts in a row refused for the login
  double lastDraw_ GUARDED_BY(mutex_) = 0.5;  // the random draw for the current pause
  // The broker in urls_ that the publisher is connected to or dials next. It stays while the
  // connection works and moves on, after the last to the first, when an attempt fails or the
  // connection is lost, so that one broker that is away does not stop the unit's positions.
  std::size_t current_ GUARDED_BY(mutex_) = 0;

 private:
  void SetUpAgain() REQUIRES(mutex_);
  void AttemptEnded(const errors::Result<void>& attempt) REQUIRES(mutex_);
  void DropConnection() REQUIRES(mutex_);
  void NextBroker() REQUIRES(mutex_);
};

// What the publisher connects with: the broker's URL and the SASL login of AMQP_CREDENTIAL and
// AMQP_SECRET (position-check connects with the same).
amqp::Config PublisherConfig(const std::string& url, const std::string& credential,
                             const std::string& secret);

// Opens the connection to the current broker and the sender for "pubsub.position"; without a URL,
// nothing. Returns success or why it failed.
errors::Result<void> SetUpAmqp(AmqpPublisher& p) REQUIRES(p.mutex_);

// The antenna with the lowest moving accuracy below 1000 (the first on a tie), else "GNSS1".
std::string PreferredAntenna(const std::vector<masterdata::RsiRecord>& antennas);

}  // namespace position::gnss
