// Message: the parts of an AMQP 1.0 message this service sets (creation and absolute expiry time in
// the properties, one amqp-value body), as plain values that any thread may build and copy.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>

#include "shared/logging/value.h"

namespace position::amqp {

// AMQP timestamps count milliseconds since the Unix epoch.
using Timestamp = std::chrono::sys_time<std::chrono::milliseconds>;

struct MessageProperties {
  std::optional<Timestamp> creationTime;
  std::optional<Timestamp> absoluteExpiryTime;
};

// The amqp-value body: none, or one string (the JSON text of a record).
using Body = std::variant<std::monostate, std::string>;

struct Message {
  std::optional<MessageProperties> properties;
  Body value;
};

// The message as a log field value: {Properties {CreationTime AbsoluteExpiryTime} Value}.
logging::Value ToLogValue(const Message& message);

}  // namespace position::amqp
