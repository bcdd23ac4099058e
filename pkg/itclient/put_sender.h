// PutSender: delivers the messages of one stream to its IT endpoint. It encodes a message record
// as JSON (jsonenc), PUTs it with a 1 s time-out, and logs the outcome through the stream's
// de-duplicator: the first failure after a success at error level, its repeats sparsely, and the
// first success after start or after failures as "Resumed delivery of <signal> to IT".
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "pkg/errors/result.h"
#include "pkg/jsonenc/writer.h"
#include "pkg/logging/deduplicator.h"
#include "pkg/logging/logger.h"

namespace itclient {

// Used when IT_HOST is not set at all.
inline constexpr const char* kDefaultItHost = "it-backend";
// The overall time an exchange may take, redirects included.
inline constexpr std::chrono::milliseconds kRequestTimeout{1000};

class PutSender {
 public:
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
  friend PutSender NewHttpPutSender(const std::string&, std::string_view, const logging::Entry&,
                                    std::shared_ptr<logging::LogDeduplicator>);
  explicit PutSender(std::shared_ptr<const State> state) : state_(std::move(state)) {}
  errors::Result<void> Send(errors::Result<std::string> body, std::string_view signalType) const;

  std::shared_ptr<const State> state_;  // shared by copies; the HTTP client inside locks itself
};

// Makes the sender of one endpoint. The URL is the value of the variable `urlVariable` when it
// is set (even to the empty text), otherwise "http://<IT_HOST>:8080/<tibcoEndpoint without its
// leading slash>"; it is read now, once. The logger gets the field itURL.
PutSender NewHttpPutSender(const std::string& urlVariable, std::string_view tibcoEndpoint,
                           const logging::Entry& logger,
                           std::shared_ptr<logging::LogDeduplicator> dedup);

}  // namespace itclient
