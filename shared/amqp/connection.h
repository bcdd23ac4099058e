// Connection and Sender: what the service asks of an AMQP 1.0 broker connection, and
// OpenConnection, which opens one.
#pragma once

#include <memory>
#include <string>

#include "shared/amqp/config.h"
#include "shared/amqp/error_kinds.h"
#include "shared/amqp/message.h"
#include "shared/errors/result.h"
#include "shared/logging/deduplicator.h"

namespace position::amqp {

class Sender {
 public:
  virtual ~Sender() = default;
  // Sends one message and waits, at most 5 s, until the broker has settled it: success when it was
  // accepted, an error when it was rejected, released or modified, when the link or connection went
  // away, or when the 5 s passed first.
  virtual errors::Result<void> Send(const Message& message) = 0;
};

class Connection {
 public:
  virtual ~Connection() = default;
  // Ends the session (1 s deadline), then closes the connection; failures are logged, not returned.
  virtual void Close() = 0;
  // The sender for an address, attached on first use and kept; addresses beginning with "pubsub"
  // get the source capability "topic".
  virtual errors::Result<std::unique_ptr<Sender>> GetSender(const std::string& address) = 0;
};

// Connects and begins the session. Errors are logged on the process-wide logger, or through
// `dedup` when one is given (a caller that reconnects keeps its repeated failures from flooding the
// log); so are the failures of the connection's GetSender and Close.
errors::Result<std::unique_ptr<Connection>> OpenConnection(
    const Config& config, logging::LogDeduplicator* dedup = nullptr);

}  // namespace position::amqp
