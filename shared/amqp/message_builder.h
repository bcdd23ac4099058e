// MessageBuilder: builds one outgoing message step by step (creation time, expiry, payload).
#pragma once

#include <chrono>
#include <string>
#include <utility>

#include "shared/amqp/message.h"
#include "shared/errors/result.h"
#include "shared/jsonenc/writer.h"

namespace position::amqp {

// A record is a message type with a JSON encoding: WriteJson(jsonenc::Writer&, record) next to it.
template <class T>
concept JsonRecord = requires(jsonenc::Writer& w, const T& record) {
  WriteJson(w, record);
};

class MessageBuilder {
 public:
  // Gives the message a properties section when it has none; creation-time := now.
  MessageBuilder& WithCreationTimestamp();
  // absolute-expiry-time := creation-time + d when a creation time is set, else now + d.
  MessageBuilder& WithExpiration(std::chrono::milliseconds d);

  // The body becomes one string holding the record's JSON text (the empty string when it cannot be
  // encoded).
  template <JsonRecord T>
  MessageBuilder& WithPayload(const T& record) {
    auto json = jsonenc::Encode(record);
    return SetBody(json ? std::move(*json) : std::string());
  }

  // Hands the message over; the builder then starts a new, empty one.
  Message Build();

 private:
  MessageBuilder& SetBody(Body body);
  MessageProperties& Properties();

  Message message_;
};

}  // namespace position::amqp
