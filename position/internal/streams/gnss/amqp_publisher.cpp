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

std::string preferredAntenna(const std::vector<masterdata::RSIRecord>& antennas) {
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

std::string getEnvVar(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) {
    logging::Root().Debugf("No %s defined in environment", name.c_str());
    return "";
  }
  return value;
}

void retrieveEnvironment(AMQPPublisher& p) {
  p.rsu = rollingstock::GetRollingStockNumber();
  p.amqpURL = getEnvVar("AMQP_URL");
  p.amqpSecret = getEnvVar("AMQP_SECRET");
  p.amqpCredential = getEnvVar("AMQP_CREDENTIAL");
}

std::optional<errors::Error> setUpAMQP(AMQPPublisher& p) {
  if (p.amqpURL.empty()) return std::nullopt;
  const amqp::Config config{.URL = p.amqpURL,
                            .Authentication = "SASL",
                            .Credential = p.amqpCredential,
                            .Secret = p.amqpSecret,
                            .Identifier = "zerdin-position"};
  // Failures go through the publisher's de-duplicator: set-up is tried again while the broker is
  // away, and one outage should read as one error line.
  auto conn = amqp::NewAMQPConnection(config, &p.ld);
  if (!conn) {
    p.ld.Log(logging::Root(), kFail,
             stringutil::Sprintf("AMQP connect failed %s", conn.error().Text().c_str()));
    return conn.error();
  }
  p.amqpConnection = std::move(*conn);
  auto sender = p.amqpConnection->GetSender(kPositionAddress);
  p.logF = logging::Root().WithField("amqp", amqp::RedactURL(p.amqpURL));
  if (!sender) {
    p.ld.Log(p.logF, kFail,
             stringutil::Sprintf("Could not setup sender %s", sender.error().Text().c_str()));
    p.amqpConnection->Close();
    p.amqpConnection.reset();
    return sender.error();
  }
  p.amqpSender = std::move(*sender);
  return std::nullopt;
}

std::unique_ptr<AMQPPublisher> newAMQPPublisher(const std::string& masterdataDir,
                                                ReconnectSettings reconnect) {
  if (!reconnect.now) reconnect.now = std::chrono::steady_clock::now;
  if (!reconnect.random) {
    reconnect.random = [engine = std::make_shared<std::mt19937_64>(std::random_device{}())] {
      return std::uniform_real_distribution<double>(0, 1)(*engine);
    };
  }
  auto p = std::make_unique<AMQPPublisher>();
  p->reconnect = std::move(reconnect);
  retrieveEnvironment(*p);
  p->attemptEnded(setUpAMQP(*p));
  p->antennas = masterdata::LoadGPSforRSU(masterdataDir, p->rsu);
  return p;
}

AMQPPublisher& getInstance() {
  // Made on first use (a static local is initialised once, thread-safely) and never destroyed: it
  // lives for the rest of the process, like the connection it holds.
  static AMQPPublisher* const instance = newAMQPPublisher(baseDir).release();
  return *instance;
}

SendResult Send(const Measurement& m) { return getInstance().Send(m); }

void AMQPPublisher::dropConnection() {
  amqpSender.reset();
  if (amqpConnection) amqpConnection->Close();
  amqpConnection.reset();
}

void AMQPPublisher::setUpAgain() {
  ld.Log(logF, kSetUpAgain, "Setting up the AMQP connection again");
  dropConnection();
  attemptEnded(setUpAMQP(*this));
}

void AMQPPublisher::attemptEnded(const std::optional<errors::Error>& failure) {
  refusedLogins = failure && amqp::IsAuthenticationFailure(*failure) ? refusedLogins + 1 : 0;
  // Counted from the end of the attempt: a broker that takes seconds to refuse a login must not
  // keep the AMQP task busy with set-ups.
  lastSetUp = reconnect.now();
  lastDraw = reconnect.random();
}

SendResult AMQPPublisher::Send(const Measurement& m) {
  std::lock_guard lock(sendMutex);
  const PositionMessage position{.Preferred = m.Antenna == preferredAntenna(antennas),
                                 .Latitude = m.Position.Latitude,
                                 .Longitude = m.Position.Longitude,
                                 .Heading = m.HeadingSpeed.Heading,
                                 .Speed = m.HeadingSpeed.Speed,
                                 .Timestamp = m.HeadingSpeed.DateTime};
  if (!amqpSender) {
    if (amqpURL.empty() ||
        reconnect.now() - lastSetUp < ReconnectDelay(reconnect, refusedLogins, lastDraw)) {
      return {position, std::nullopt};
    }
    setUpAgain();
    if (!amqpSender) return {position, std::nullopt};
  }

  amqp::Message message = amqp::NewMessageBuilder()
                              .WithCreationTimestamp()
                              .WithExpiration(kPositionExpiry)
                              .WithPayload(position)
                              .Build();
  auto sent = amqpSender->Send(message);
  if (sent) return {position, std::nullopt};

  ld.Log(logF.WithField("measurement", amqp::ToLogValue(message)).WithError(sent.error()), kFail);
  // A connection or link that is gone never comes back by itself: close what is left, and a later
  // Send sets up again.
  if (amqp::IsConnectionLost(sent.error())) dropConnection();
  return {position, sent.error()};
}

}  // namespace gnss
