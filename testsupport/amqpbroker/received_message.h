// ReceivedMessage: what a test peer saw of one AMQP message (body, properties, header flags).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace proton {
class message;
}

namespace position::amqpbroker {

struct ReceivedMessage {
  std::string body;           // the string body's bytes, or the body rendered when not a string
  bool bodyIsString = false;  // an amqp-value section holding one AMQP string
  std::int64_t creationTimeMs = 0;        // 0: not set
  std::int64_t absoluteExpiryTimeMs = 0;  // 0: not set
  bool hasMessageId = false;
  bool durable = false;
  std::string subject;
  std::string contentType;
};

ReceivedMessage FromProton(const proton::message& m);

}  // namespace position::amqpbroker
