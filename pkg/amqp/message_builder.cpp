#include "pkg/amqp/message_builder.h"

namespace amqp {
namespace {

Timestamp Now() {
  return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

}  // namespace

MessageBuilder NewMessageBuilder() { return MessageBuilder(); }

MessageProperties& MessageBuilder::Properties() {
  if (!message.Properties) message.Properties.emplace();
  return *message.Properties;
}

MessageBuilder& MessageBuilder::WithCreationTimestamp() {
  Properties().CreationTime = Now();
  return *this;
}

MessageBuilder& MessageBuilder::WithExpiration(std::chrono::milliseconds d) {
  MessageProperties& p = Properties();
  p.AbsoluteExpiryTime = (p.CreationTime ? *p.CreationTime : Now()) + d;
  return *this;
}

MessageBuilder& MessageBuilder::SetBody(Body body) {
  message.Value = std::move(body);
  return *this;
}

Message MessageBuilder::Build() { return std::exchange(message, Message{}); }

}  // namespace amqp
