// PutSender: delivers the messages of one stream to its IT endpoint. It encodes a message record
// as JSON (jsonenc), PUTs it with a 1 s time-out, and logs the outcome through the stream's
// de-duplicator: the first failure after a success at error level, its repeats sparsely, and the
// first success after start or after failures as "Resumed delivery of <signal> to IT".
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "shared/errors/result.h"
#include "shared/itclient/proxy.h"
#include "shared/jsonenc/writer.h"
#include "shared/logging/deduplicator.h"
#include "shared/logging/logger.h"
#include "shared/streamstatus/status.h"

namespace position::itclient {

// The overall time an exchange may take, redirects included.
inline constexpr std::chrono::milliseconds kRequestTimeout{1000};

// Where a sender PUTs to: the endpoint's URL, and the proxies that may apply to it.
struct Destination {
  std::string url;
  ProxySettings proxy;
  // Where the sender reports its successes and failures (none: nowhere); must outlive it.
  streamstatus::ItRecord* status = nullptr;
};

class PutSender {
 public:
  // The sender of one endpoint. The logger gets the field itURL (the URL with any password
  // replaced); `dedup` (none: one of its own) takes the outcome lines.
  PutSender(const Destination& destination, const logging::Entry& logger,
            std::shared_ptr<logging::LogDeduplicator> dedup);

  // Sends `messageBody` (a record with a WriteJson) and names it `signalType` in log lines and
  // errors. A record JSON cannot represent fails without anything being sent.
  template <class Message>
  errors::Result<void> operator()(const Message& messageBody, std::string_view signalType) const {
    return Send(jsonenc::Encode(messageBody), signalType);
  }

  // The endpoint, fixed when the sender was made.
  const std::string& Url() const;

  struct State;

 private:
  errors::Result<void> Send(errors::Result<std::string> body, std::string_view signalType) const;

  std::shared_ptr<const State> state_;  // shared by copies; the HTTP client inside locks itself
};

}  // namespace position::itclient
