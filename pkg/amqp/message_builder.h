// MessageBuilder: builds one outgoing message step by step (creation time, expiry, payload).
#pragma once

#include <chrono>
#include <concepts>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "pkg/amqp/message.h"
#include "pkg/errors/result.h"
#include "pkg/jsonenc/writer.h"

namespace amqp {

// A record is a message type with a JSON encoding: WriteJson(jsonenc::Writer&, record) next to it.
template <class T>
concept JsonRecord = requires(jsonenc::Writer& w, const T& record) {
  WriteJson(w, record);
};

// A type that goes into the body as one simple AMQP value.
template <class T>
concept ScalarValue = std::same_as<T, bool> || std::integral<T> || std::floating_point<T> ||
    std::convertible_to<const T&, std::string>;

template <ScalarValue T>
Scalar ToScalar(const T& v) {
  if constexpr (std::same_as<T, bool>) {
    return Scalar(v);
  } else if constexpr (std::signed_integral<T>) {
    return Scalar(static_cast<std::int64_t>(v));
  } else if constexpr (std::unsigned_integral<T>) {
    return Scalar(static_cast<std::uint64_t>(v));
  } else if constexpr (std::floating_point<T>) {
    return Scalar(static_cast<double>(v));
  } else {
    return Scalar(std::string(v));
  }
}

class MessageBuilder {
 public:
  // Gives the message a properties section when it has none; creation-time := now.
  MessageBuilder& WithCreationTimestamp();
  // absolute-expiry-time := creation-time + d when a creation time is set, else now + d.
  MessageBuilder& WithExpiration(std::chrono::milliseconds d);

  // A list becomes the body unchanged; a record becomes one string holding its JSON text (the empty
  // string when it cannot be encoded); any other value becomes a list of that one value.
  template <ScalarValue T>
  MessageBuilder& WithPayload(const std::vector<T>& list) {
    std::vector<Scalar> body;
    body.reserve(list.size());
    for (const auto& v : list) body.push_back(ToScalar(v));
    return SetBody(std::move(body));
  }
  template <JsonRecord T>
  MessageBuilder& WithPayload(const T& record) {
    auto json = jsonenc::Encode(record);
    return SetBody(json ? std::move(*json) : std::string());
  }
  template <ScalarValue T>
  requires(!JsonRecord<T>) MessageBuilder& WithPayload(const T& value) {
    return SetBody(std::vector<Scalar>{ToScalar(value)});
  }

  // Hands the message over; the builder then starts a new, empty one.
  Message Build();

 private:
  MessageBuilder& SetBody(Body body);
  MessageProperties& Properties();

  Message message_;
};

MessageBuilder NewMessageBuilder();

}  // namespace amqp
