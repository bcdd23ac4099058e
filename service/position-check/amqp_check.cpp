// AMQP: the connection to AMQP_URL with the SASL login the service would use and a sender attached
// to "pubsub.position". With a measurement, one position message is published.
#include "delivery/gnss/amqp_publisher.h"
#include "delivery/gnss/position_message.h"
#include "service/position-check/checks.h"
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

}  // namespace

Row CheckAmqp(const settings::Settings& settings, const std::optional<gnss::Measurement>& publish,
              const std::string& preferred) {
  const std::string url = settings.amqpUrl.value_or("");
  if (url.empty()) return Skipped("amqp", "AMQP_URL is not set: no positions are published");
  const std::string shown = amqp::RedactUrl(url);
  // The service's own connection settings and login rule.
  const amqp::Config config = gnss::PublisherConfig(url, settings.amqpCredential.value_or(""),
                                                    settings.amqpSecret.value_or(""));
  const amqp::SaslLogin login = amqp::SaslLoginOf(config);
  const std::string mechanism =
      login.mode == amqp::SaslMode::Plain ? "SASL PLAIN as " + login.user : "SASL ANONYMOUS";

  auto connection = amqp::OpenConnection(config);
  if (!connection) {
    return Failed("amqp", "cannot open " + shown + " with " + mechanism + ": " +
                              OpenFailure(connection.error(), login, config.credential))
        .With("url", shown)
        .With("mechanism", mechanism);
  }
  auto sender = (*connection)->GetSender(gnss::kPositionAddress);
  if (!sender) {
    (*connection)->Close();
    return Failed("amqp", "connected to " + shown + " but cannot attach a sender to " +
                              gnss::kPositionAddress + " (" + sender.error().Text() +
                              "): check the broker's permissions for this user")
        .With("url", shown)
        .With("mechanism", mechanism);
  }
  std::string reason = "connected to " + shown + " with " + mechanism + ", sender attached to " +
                       gnss::kPositionAddress;
  Status status = Status::Ok;
  if (publish) {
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
    if (auto sent = (*sender)->Send(message); !sent) {
      status = Status::Failed;
      reason += "; publishing failed (" + sent.error().Text() + ")";
    } else {
      reason += "; one position published";
    }
  }
  (*connection)->Close();
  Row row = status == Status::Ok ? Ok("amqp", reason) : Failed("amqp", reason);
  return row.With("url", shown)
      .With("mechanism", mechanism)
      .With("address", gnss::kPositionAddress);
}

}  // namespace position::poscheck
