// AmqpConnection and AmqpSender: the Connection and Sender over one ProtonClient, with the cache of
// one link per address.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "shared/amqp/connection.h"
#include "shared/amqp/proton_client.h"

namespace position::amqp {

// One attached link: the address it sends to on the client that owns it.
struct LinkSender {
  std::shared_ptr<ProtonClient> client;
  std::string address;
};

class AmqpSender final : public Sender {
 public:
  explicit AmqpSender(std::shared_ptr<const LinkSender> link) : link_(std::move(link)) {}
  errors::Result<void> Send(const Message& message) override;

 private:
  std::shared_ptr<const LinkSender> link_;  // owned by the connection's cache
};

class AmqpConnection final : public Connection {
 public:
  AmqpConnection(std::shared_ptr<ProtonClient> protonClient, std::string urlForLog,
                 logging::LogDeduplicator* dedup)
      : client_(std::move(protonClient)), loggedUrl_(std::move(urlForLog)), dedup_(dedup) {}
  ~AmqpConnection() override;

  void Close() override;
  errors::Result<std::unique_ptr<Sender>> GetSender(const std::string& address) override;

 private:
  std::shared_ptr<ProtonClient> client_;  // the connection and its one session
  std::map<std::string, std::shared_ptr<const LinkSender>> senders_;  // one link per address
  std::string loggedUrl_;  // the URL as configured, password replaced
  logging::LogDeduplicator* dedup_;
  bool closed_ = false;
};

// How long a send waits for the broker's settlement.
inline constexpr std::chrono::milliseconds kSendDeadline{5000};

}  // namespace position::amqp
