// AMQP: the connection to AMQP_URL with the configured SASL mechanism and a sender attached to
// "pubsub.position". With a measurement, one position message is published.
#include "delivery/gnss/amqp_publisher.h"
#include "delivery/gnss/position_message.h"
#include "service/position-check/checks.h"
#include "shared/amqp/config.h"
#include "shared/amqp/connection.h"
#include "shared/amqp/endpoint.h"
#include "shared/amqp/message_builder.h"

namespace position::poscheck {

Row CheckAmqp(const settings::Settings& settings, const std::optional<gnss::Measurement>& publish,
              const std::string& preferred) {
  const std::string url = settings.amqpUrl.value_or("");
  if (url.empty()) return Ok("amqp", "AMQP_URL is not set: no positions are published");
  const std::string shown = amqp::RedactUrl(url);
  const amqp::Config config{.url = url,
                            .authentication = "SASL",
                            .credential = settings.amqpCredential.value_or(""),
                            .secret = settings.amqpSecret.value_or(""),
                            .identifier = "zerdin-position"};
  const std::string mechanism =
      config.credential.empty() ? "SASL ANONYMOUS" : "SASL PLAIN as " + config.credential;

  auto connection = amqp::OpenConnection(config);
  if (!connection) {
    return Failed("amqp", "cannot open " + shown + " with " + mechanism + " (" +
                              amqp::RedactUrl(connection.error().Text()) +
                              "): check AMQP_URL, AMQP_CREDENTIAL and AMQP_SECRET")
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
