// AMQP: the connection to AMQP_URL with the SASL login the service would use and a sender attached
// to "pubsub.position". With a measurement, one position message is published. With several
// brokers in AMQP_URL each is checked, and the position goes through the first that answered, as
// the service's would.
#include "delivery/gnss/amqp_publisher.h"
#include "delivery/gnss/position_message.h"
#include "service/position-check/checks.h"
#include "service/settings/settings.h"
#include "shared/amqp/connection.h"
#include "shared/amqp/endpoint.h"
#include "shared/amqp/error_kinds.h"
#include "shared/amqp/message_builder.h"
#include "shared/amqp/sasl_login.h"

namespace position::poscheck {

namespace {

// Why the connection did not open, with what to do about it. A refused login and a broker that
// cannot be reached need different fixes, so the cause stays in the text. (A broker that accepts
// and never answers outlasts the run's deadline: the runner reports that the peer does not
// answer.)
std::string OpenFailure(const errors::Error& error, const amqp::SaslLogin& login,
                        const std::string& credential) {
  const errors::Error& cause = error.Cause() ? *error.Cause() : error;
  const std::string text = amqp::RedactUrl(cause.Text());
  if (amqp::IsAuthenticationFailure(error)) {
    const std::string fix = login.mode == amqp::SaslMode::Anonymous
                                ? "the broker wants a login: set AMQP_CREDENTIAL and AMQP_SECRET"
                            : login.user == credential ? "check AMQP_CREDENTIAL and AMQP_SECRET"
                                                       : "check the user and password in AMQP_URL";
    return "the broker refused the login (unauthorized: " + text + "): " + fix;
  }
  return "no connection (" + text + "): check AMQP_URL and that the broker runs";
}

// One broker of AMQP_URL as the service would use it: its connection and sender, or why not.
struct Broker {
  std::string shown;      // the URL, password replaced
  std::string mechanism;  // the SASL login, as the reason names it
  std::unique_ptr<amqp::Connection> connection;
  std::unique_ptr<amqp::Sender> sender;  // set when the broker answered
  std::string reason;                    // what became of it
};

Broker Open(const std::string& url, const settings::Settings& settings) {
  Broker b;
  b.shown = amqp::RedactUrl(url);
  // The service's own connection settings and login rule.
  const amqp::Config config = gnss::PublisherConfig(url, settings.amqpCredential.value_or(""),
                                                    settings.amqpSecret.value_or(""));
  const amqp::SaslLogin login = amqp::SaslLoginOf(config);
  b.mechanism =
      login.mode == amqp::SaslMode::Plain ? "SASL PLAIN as " + login.user : "SASL ANONYMOUS";

  auto connection = amqp::OpenConnection(config);
  if (!connection) {
    b.reason = "cannot open " + b.shown + " with " + b.mechanism + ": " +
               OpenFailure(connection.error(), login, config.credential);
    return b;
  }
  auto sender = (*connection)->GetSender(gnss::kPositionAddress);
  if (!sender) {
    (*connection)->Close();
    b.reason = "connected to " + b.shown + " but cannot attach a sender to " +
               gnss::kPositionAddress + " (" + sender.error().Text() +
               "): check the broker's permissions for this user";
    return b;
  }
  b.connection = std::move(*connection);
  b.sender = std::move(*sender);
  b.reason = "connected to " + b.shown + " with " + b.mechanism + ", sender attached to " +
             gnss::kPositionAddress;
  return b;
}

// The reason with the outcome of publishing one position through `sender`; false when it failed.
bool Publish(amqp::Sender& sender, const std::optional<gnss::Measurement>& publish,
             const std::string& preferred, std::string& reason) {
  if (!publish) return true;
  const gnss::Measurement& m = *publish;
  const gnss::PositionMessage position{.preferred = m.antenna == preferred,
                                       .latitude = m.position.latitude,
                                       .longitude = m.position.longitude,
                                       .heading = m.headingSpeed.heading,
                                       .speed = m.headingSpeed.speed,
                                       .timestamp = m.headingSpeed.dateTime};
  amqp::Message message = amqp::MessageBuilder()
                              .WithCreationTimestamp()
                              .WithExpiration(gnss::kPositionExpiry)
                              .WithPayload(position)
                              .Build();
  if (auto sent = sender.Send(message); !sent) {
    reason += "; publishing failed (" + sent.error().Text() + ")";
    return false;
  }
  reason += "; one position published";
  return true;
}

std::string Joined(const std::vector<std::string>& texts, const std::string& separator) {
  std::string out;
  for (const auto& t : texts) out += (out.empty() ? "" : separator) + t;
  return out;
}

// Several brokers: each is checked; ok when all answered, a warning when some did (the unit
// publishes, but has fewer to fail over to), failed when none did.
Row CheckBrokers(const std::vector<std::string>& urls, const settings::Settings& settings,
                 const std::optional<gnss::Measurement>& publish, const std::string& preferred) {
  std::vector<Broker> brokers;
  for (const auto& url : urls) brokers.push_back(Open(url, settings));
  std::vector<std::string> shown;
  std::vector<std::string> answered;
  std::vector<std::string> reasons;
  Broker* first = nullptr;
  for (Broker& b : brokers) {
    shown.push_back(b.shown);
    if (b.sender) {
      answered.push_back(b.shown);
      if (!first) first = &b;
    }
    reasons.push_back(b.reason);
  }
  std::string reason = std::to_string(answered.size()) + " of " + std::to_string(brokers.size()) +
                       " brokers answered: " + Joined(reasons, "; ");
  bool published = true;
  if (first) {
    reason += "; positions go to " + first->shown;
    published = Publish(*first->sender, publish, preferred, reason);
  }
  for (Broker& b : brokers) {
    if (b.connection) b.connection->Close();
  }
  Row row = !first || !published               ? Failed("amqp", reason)
            : answered.size() < brokers.size() ? Warning("amqp", reason)
                                               : Ok("amqp", reason);
  row.With("url", Joined(shown, ",")).With("answered", Joined(answered, ","));
  row.With("mechanism", brokers.front().mechanism);
  if (first) row.With("address", gnss::kPositionAddress);
  return row;
}

}  // namespace

Row CheckAmqp(const settings::Settings& settings, const std::optional<gnss::Measurement>& publish,
              const std::string& preferred) {
  const std::string url = settings.amqpUrl.value_or("");
  if (url.empty()) return Skipped("amqp", "AMQP_URL is not set: no positions are published");
  if (!settings.amqpUrls) {
    // Not quoted: a wrong list may hold passwords that redaction cannot find.
    return Failed("amqp", "AMQP_URL is not one URL nor a list of URLs (" +
                              settings.amqpUrls.error().Text() +
                              "): the service dials it as one URL, which fails");
  }
  if (settings.amqpUrls->size() > 1) {
    return CheckBrokers(*settings.amqpUrls, settings, publish, preferred);
  }
  Broker b = Open(settings.amqpUrls->front(), settings);
  if (!b.sender) {
    return Failed("amqp", b.reason).With("url", b.shown).With("mechanism", b.mechanism);
  }
  std::string reason = b.reason;
  Status status = Status::Ok;
  if (!Publish(*b.sender, publish, preferred, reason)) status = Status::Failed;
  b.connection->Close();
  Row row = status == Status::Ok ? Ok("amqp", reason) : Failed("amqp", reason);
  return row.With("url", b.shown)
      .With("mechanism", b.mechanism)
      .With("address", gnss::kPositionAddress);
}

}  // namespace position::poscheck
