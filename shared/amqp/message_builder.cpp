#include "shared/amqp/message_builder.h"

namespace position::amqp {
namespace {

// The time is floored to whole milliseconds to match Timestamp's resolution.
Timestamp Now() {
  return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

}  // namespace

// Creates the properties section on first use, so each With... call can set one field without
// dropping the others.
MessageProperties& MessageBuilder::Properties() {
  if (!message_.properties) message_.properties.emplace();
  return *message_.properties;
}

MessageBuilder& MessageBuilder::WithCreationTimestamp() {
  Properties().creationTime = Now();
  return *this;
}

MessageBuilder& MessageBuilder::WithExpiration(std::chrono::milliseconds d) {
  MessageProperties& p = Properties();
  // Call order matters: after WithCreationTimestamp the expiry is exactly creation plus d. Without
  // it, a fresh Now() is the base.
  p.absoluteExpiryTime = (p.creationTime ? *p.creationTime : Now()) + d;
  return *this;
}

MessageBuilder& MessageBuilder::SetBody(Body body) {
  message_.value = std::move(body);
  return *this;
}

// Moving the message out and resetting it lets the same builder start the next message from empty.
Message MessageBuilder::Build() { return std::exchange(message_, Message{}); }

}  // namespace position::amqp
