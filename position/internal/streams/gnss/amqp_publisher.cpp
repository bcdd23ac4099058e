#include "position/internal/streams/gnss/amqp_publisher.h"

#include <cstdlib>
#include <random>

#include "pkg/amqp/endpoint.h"
#include "pkg/amqp/message_builder.h"
#include "pkg/masterdata/masterdata.h"
#include "pkg/stringutil/sprintf.h"
#include "rollingstock/rollingstock.h"

namespace gnss {
namespace {

const logging::DupliSpec kFail{"fail", logging::Level::Error, logging::Level::Warning};
const logging::DupliSpec kSetUpAgain{"fail", logging::Level::Info, logging::Level::Debug};

}  // namespace

std::string PreferredAntenna(const std::vector<masterdata::RsiRecord>& antennas) {
  std::string name = "GNSS1";
  float best = 1000;
  for (const auto& record : antennas) {
    if (record.AccuracyMoving < best) {
      name = record.Antenna;
      best = record.AccuracyMoving;
    }
  }
  return name;
}

std::string GetEnvVar(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) {
    logging::Root().Debugf("No %s defined in environment", name.c_str());
    return "";
  }
  return value;
}

void RetrieveEnvironment(AmqpPublisher& p) {
  p.rsu = rollingstock::GetRollingStockNumber();
  p.amqpUrl = GetEnvVar("AMQP_URL");
  p.amqpSecret = GetEnvVar("AMQP_SECRET");
  p.amqpCredential = GetEnvVar("AMQP_CREDENTIAL");
}

errors::Result<void> SetUpAmqp(AmqpPublisher& p) {
  if (p.amqpUrl.empty()) return {};
  const amqp::Config config{.URL = p.amqpUrl,
                            .Authentication = "SASL",
                            .Credential = p.amqpCredential,
                            .Secret = p.amqpSecret,
                            .Identifier = "zerdin-position"};
  // Failures go through the publisher's de-duplicator: set-up is tried again while the broker is
  // away, and one outage should read as one error line.
  auto conn = amqp::NewAmqpConnection(config, &p.dedup);
  if (!conn) {
    p.dedup.Log(logging::Root(), kFail,
                stringutil::Sprintf("AMQP connect failed %s", conn.error().Text().c_str()));
    return conn.error();
  }
  p.amqpConnection = std::move(*conn);
  auto sender = p.amqpConnection->GetSender(kPositionAddress);
  p.logger = logging::Root().WithField("amqp", amqp::RedactUrl(p.amqpUrl));
  if (!sender) {
    p.dedup.Log(p.logger, kFail,
                stringutil::Sprintf("Could not setup sender %s", sender.error().Text().c_str()));
    p.amqpConnection->Close();
    p.amqpConnection.reset();
    return sender.error();
  }
  p.amqpSender = std::move(*sender);
  return {};
}

std::unique_ptr<AmqpPublisher> NewAmqpPublisher(const std::string& masterdataDir,
                                                ReconnectSettings reconnect) {
  if (!reconnect.now) reconnect.now = std::chrono::steady_clock::now;
  if (!reconnect.random) {
    reconnect.random = [engine = std::make_shared<std::mt19937_64>(std::random_device{}())] {
      return std::uniform_real_distribution<double>(0, 1)(*engine);
    };
  }
  auto p = std::make_unique<AmqpPublisher>();
  p->reconnect = std::move(reconnect);
  RetrieveEnvironment(*p);
  p->AttemptEnded(SetUpAmqp(*p));
  p->antennas = masterdata::LoadGpsForRsu(masterdataDir, p->rsu);
  return p;
}

AmqpPublisher& ProcessPublisher() {
  // Made on first use (a static local is initialised once, thread-safely) and never destroyed: it
  // lives for the rest of the process, like the connection it holds.
  static AmqpPublisher* const instance = NewAmqpPublisher(kMasterdataDir).release();
  return *instance;
}

SendResult PublishPosition(const Measurement& m) { return ProcessPublisher().Send(m); }

void AmqpPublisher::DropConnection() {
  amqpSender.reset();
  if (amqpConnection) amqpConnection->Close();
  amqpConnection.reset();
}

void AmqpPublisher::SetUpAgain() {
  dedup.Log(logger, kSetUpAgain, "Setting up the AMQP connection again");
  DropConnection();
  AttemptEnded(SetUpAmqp(*this));
}

void AmqpPublisher::AttemptEnded(const errors::Result<void>& attempt) {
  refusedLogins =
      !attempt && amqp::IsAuthenticationFailure(attempt.error()) ? refusedLogins + 1 : 0;
  // Counted from the end of the attempt: a broker that takes seconds to refuse a login must not
  // keep the AMQP task busy with set-ups.
  lastSetUp = reconnect.now();
  lastDraw = reconnect.random();
}

SendResult AmqpPublisher::Send(const Measurement& m) {
  std::lock_guard lock(sendMutex);
  const PositionMessage position{.Preferred = m.Antenna == PreferredAntenna(antennas),
                                 .Latitude = m.Position.Latitude,
                                 .Longitude = m.Position.Longitude,
                                 .Heading = m.HeadingSpeed.Heading,
                                 .Speed = m.HeadingSpeed.Speed,
                                 .Timestamp = m.HeadingSpeed.DateTime};
  if (!amqpSender) {
    if (amqpUrl.empty() ||
        reconnect.now() - lastSetUp < ReconnectDelay(reconnect, refusedLogins, lastDraw)) {
      return {position, std::nullopt};
    }
    SetUpAgain();
    if (!amqpSender) return {position, std::nullopt};
  }

  amqp::Message message = amqp::NewMessageBuilder()
                              .WithCreationTimestamp()
                              .WithExpiration(kPositionExpiry)
                              .WithPayload(position)
                              .Build();
  auto sent = amqpSender->Send(message);
  if (sent) return {position, std::nullopt};

  dedup.Log(logger.WithField("measurement", amqp::ToLogValue(message)).WithError(sent.error()),
            kFail);
  // A connection or link that is gone never comes back by itself: close what is left, and a later
  // Send sets up again.
  if (amqp::IsConnectionLost(sent.error())) DropConnection();
  return {position, sent.error()};
}

}  // namespace gnss
