/*
 * Publishes GNSS positions to a list of AMQP brokers, moving on to the next broker after a failure
 * and pausing between set-up attempts. The constructor stores the settings, tries a first set-up
 * through SetUpAmqp and records its outcome in AttemptEnded. Send, under mutex_, builds the
 * position message, sets up again once ReconnectDelay has passed since the last attempt, and
 * publishes. AttemptEnded records each attempt's end time, random draw and refused-login count and
 * advances current_ on failure; a lost connection runs DropConnection and NextBroker, so the next
 * set-up dials the following broker.
 */
#include "delivery/gnss/amqp_publisher.h"

#include <random>

#include "shared/amqp/endpoint.h"
#include "shared/amqp/message_builder.h"
#include "shared/masterdata/masterdata.h"
#include "shared/stringutil/sprintf.h"

namespace position::gnss {
namespace {

// Set-up and send failures log with kFail at Error and Warning; the notice of a new set-up uses
// kSetUpAgain at Info and Debug.
const logging::DupliSpec kFail{"fail", logging::Level::Error, logging::Level::Warning};
const logging::DupliSpec kSetUpAgain{"fail", logging::Level::Info, logging::Level::Debug};

}  // namespace

std::string PreferredAntenna(const std::vector<masterdata::RsiRecord>& antennas) {
  std::string name = "GNSS1";
  // Starting at 1000 with a strict comparison: the first wins on ties, a record at 1000 or above
  // is never chosen, and an empty list gives "GNSS1". With accuracies 3.5, 2.0, 2.0, the second
  // record wins.
  float best = 1000;
  for (const auto& record : antennas) {
    if (record.accuracyMoving < best) {
      name = record.antenna;
      best = record.accuracyMoving;
    }
  }
  return name;
}

amqp::Config PublisherConfig(const std::string& url, const std::string& credential,
                             const std::string& secret) {
  return amqp::Config{.url = url,
                      .authentication = "SASL",
                      .credential = credential,
                      .secret = secret,
                      .identifier = "zerdin-position"};
}

errors::Result<void> SetUpAmqp(AmqpPublisher& p) {
  // No broker counts as success without a connection; Send never tries again because urls_ stays
  // empty.
  if (p.urls_.empty()) return {};
  const std::string& url = p.urls_[p.current_];
  const amqp::Config config = PublisherConfig(url, p.credential_, p.secret_);
  // Failures go through the publisher's de-duplicator: set-up is tried again while the broker is
  // away, and one outage should read as one error line.
  auto conn = amqp::OpenConnection(config, &p.dedup_);
  if (!conn) {
    p.dedup_.Log(logging::Root(), kFail,
                 stringutil::Sprintf("AMQP connect failed %s", conn.error().Text().c_str()));
    return conn.error();
  }
  p.connection_ = std::move(*conn);
  auto sender = p.connection_->GetSender(kPositionAddress);
  // logger_ is replaced only once a connection is open; a connect failure above logs to the root
  // logger.
  p.logger_ = logging::Root().WithField("amqp", amqp::RedactUrl(url));
  if (!sender) {
    p.dedup_.Log(p.logger_, kFail,
                 stringutil::Sprintf("Could not setup sender %s", sender.error().Text().c_str()));
    // Closed and reset here, so a failed sender leaves neither a connection nor a sender behind.
    p.connection_->Close();
    p.connection_.reset();
    return sender.error();
  }
  p.sender_ = std::move(*sender);
  return {};
}

AmqpPublisher::AmqpPublisher(PublisherSettings settings) {
  reconnect_ = std::move(settings.reconnect);
  if (!reconnect_.now) reconnect_.now = std::chrono::steady_clock::now;
  if (!reconnect_.random) {
    // The engine is held by a shared_ptr, so copies of the function share one state and keep
    // drawing new numbers.
    reconnect_.random = [engine = std::make_shared<std::mt19937_64>(std::random_device{}())] {
      return std::uniform_real_distribution<double>(0, 1)(*engine);
    };
  }
  rsu_ = std::move(settings.rsu);
  status_ = settings.status;
  auto logUnset = [](const char* name, bool set) {
    if (!set) logging::Root().Debugf("No %s defined in environment", name);
  };
  // Logs the setting when it is unset and moves its value out, or an empty string.
  auto value = [&](const char* name, std::optional<std::string>& setting) {
    logUnset(name, setting.has_value());
    return std::move(setting).value_or("");
  };
  logUnset("AMQP_URL", settings.urls.has_value());
  urls_ = std::move(settings.urls).value_or(std::vector<std::string>());
  secret_ = value("AMQP_SECRET", settings.secret);
  credential_ = value("AMQP_CREDENTIAL", settings.credential);
  // The URLs and login are stored first because SetUpAmqp reads them; a failure is only recorded,
  // so the publisher exists without a broker.
  AttemptEnded(SetUpAmqp(*this));
  antennas_ = masterdata::LoadGpsForRsu(settings.masterdataDir, rsu_);
}

void AmqpPublisher::DropConnection() {
  if (status_) status_->SetConnected(false);
  // The sender is released before the connection it was opened on is closed.
  sender_.reset();
  if (connection_) connection_->Close();
  connection_.reset();
}

// The empty check avoids a modulo by zero; with three brokers, index 2 wraps to 0.
void AmqpPublisher::NextBroker() { current_ = urls_.empty() ? 0 : (current_ + 1) % urls_.size(); }

void AmqpPublisher::SetUpAgain() {
  dedup_.Log(logger_, kSetUpAgain, "Setting up the AMQP connection again");
  DropConnection();
  AttemptEnded(SetUpAmqp(*this));
}

void AmqpPublisher::AttemptEnded(const errors::Result<void>& attempt) {
  // Counts refused logins in a row: three refusals give 3, and any success or other failure resets
  // the count to 0. ReconnectDelay reads it with lastDraw_.
  refusedLogins_ =
      !attempt && amqp::IsAuthenticationFailure(attempt.error()) ? refusedLogins_ + 1 : 0;
  // Counted from the end of the attempt: a broker that takes seconds to refuse a login must not
  // keep the AMQP task busy with set-ups.
  lastSetUp_ = reconnect_.now();
  lastDraw_ = reconnect_.random();
  if (!attempt) NextBroker();
  if (status_) status_->SetConnected(sender_ != nullptr);
}

SendResult AmqpPublisher::Send(const Measurement& m) {
  syncutil::MutexLock lock(mutex_);
  // Built before the sender check so that it is returned even when nothing is published; the
  // preferred antenna is worked out again from antennas_ on each call.
  const PositionMessage position{.preferred = m.antenna == PreferredAntenna(antennas_),
                                 .latitude = m.position.latitude,
                                 .longitude = m.position.longitude,
                                 .heading = m.headingSpeed.heading,
                                 .speed = m.headingSpeed.speed,
                                 .timestamp = m.headingSpeed.dateTime};
  if (!sender_) {
    // Without brokers, or while the pause since lastSetUp_ lasts, the position is skipped without
    // an error.
    if (urls_.empty() ||
        reconnect_.now() - lastSetUp_ < ReconnectDelay(reconnect_, refusedLogins_, lastDraw_)) {
      return position;
    }
    SetUpAgain();
    // A failed set-up also skips without an error; AttemptEnded has already moved to the next
    // broker and restarted the pause.
    if (!sender_) return position;
  }

  amqp::Message message = amqp::MessageBuilder()
                              .WithCreationTimestamp()
                              .WithExpiration(kPositionExpiry)
                              .WithPayload(position)
                              .Build();
  auto sent = sender_->Send(message);
  if (sent) {
    if (status_) status_->ReportPublication(streamstatus::Clock::now());
    return position;
  }

  dedup_.Log(logger_.WithField("measurement", amqp::ToLogValue(message)).WithError(sent.error()),
             kFail);
  // A connection or link that is gone never comes back by itself: close what is left, and a later
  // Send sets up again.
  if (amqp::IsConnectionLost(sent.error())) {
    DropConnection();
    NextBroker();
  }
  return std::move(sent).error();
}

}  // namespace position::gnss
