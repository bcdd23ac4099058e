/*
 * Implements the builder's steps, each editing the one held message and returning the builder for
 * chaining.
 */
#include "pkg/amqp/message_builder.h"

namespace amqp {
namespace {

Timestamp Now() {
  // Truncated to whole milliseconds, so 12:00:00.123456 becomes 12:00:00.123.
  return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

}  // namespace

MessageBuilder NewMessageBuilder() { return MessageBuilder(); }

MessageProperties& MessageBuilder::Properties() {
  if (!message_.Properties) message_.Properties.emplace();
  return *message_.Properties;
}

MessageBuilder& MessageBuilder::WithCreationTimestamp() {
  Properties().CreationTime = Now();
  return *this;
}

MessageBuilder& MessageBuilder::WithExpiration(std::chrono::milliseconds d) {
  MessageProperties& p = Properties();
  // Call order matters: expiry counts from the creation time only if WithCreationTimestamp ran
  // first.
  p.AbsoluteExpiryTime = (p.CreationTime ? *p.CreationTime : Now()) + d;
  return *this;
}

MessageBuilder& MessageBuilder::SetBody(Body body) {
  message_.Value = std::move(body);
  return *this;
}

// Returns the built message and leaves an empty one in its place.
Message MessageBuilder::Build() { return std::exchange(message_, Message{}); }

}  // namespace amqp
