// StandInBroker: a minimal AMQP 1.0 peer written with Qpid Proton C++ for tests, on 127.0.0.1 and a
// free port. It accepts connections (SASL ANONYMOUS or none), takes every link attached to it and
// answers each delivery with the outcome the test chooses: accepted, rejected, released, modified,
// never settled, or the link or connection closed. It can also keep a link without credit until
// the test grants some, close every connection as soon as it is open, or begin sessions and links
// of its own to push messages to the client. It records what the client presented.
//
// RabbitMQ cannot produce a clean rejected or released outcome, leave a delivery unsettled, or
// withhold credit, so the tests of those cases use this stand-in.
#pragma once

#include <chrono>
#include <cstdint>
#include <proton/connection_options.hpp>
#include <proton/container.hpp>
#include <proton/delivery.hpp>
#include <proton/listen_handler.hpp>
#include <proton/messaging_handler.hpp>
#include <proton/receiver.hpp>
#include <proton/sender.hpp>
#include <proton/session.hpp>
#include <proton/work_queue.hpp>
#include <string>
#include <thread>
#include <vector>

#include "shared/sync/cond_var.h"
#include "shared/sync/mutex.h"
#include "shared/sync/thread_annotations.h"
#include "testsupport/amqpbroker/received_message.h"

namespace position::amqpbroker {

enum class Outcome { Accept, Reject, Release, Modify, NeverSettle, DetachLink, CloseConnection };

struct ClientConnection {
  std::string containerId;
  std::string saslMechanism;       // empty when the client used no SASL
  std::uint32_t maxFrameSize = 0;  // as the client's open frame gave them
  std::uint16_t channelMax = 0;
  std::uint32_t idleTimeoutMs = 0;
};

struct AttachedLink {
  std::string targetAddress;
  std::vector<std::string> sourceCapabilities;
};

class StandInBroker final : public proton::messaging_handler, public proton::listen_handler {
 public:
  StandInBroker();  // listening once constructed
  ~StandInBroker() override;

  int Port() const { return port_; }
  std::string Url() const { return "amqp://127.0.0.1:" + std::to_string(port_); }

  void SetOutcome(Outcome outcome);
  // Whether connections are closed as soon as they are open (amqp:connection:forced).
  void SetRefuseConnections(bool refuse);
  // Whether links attached from now on get credit for 10 deliveries (the default) or none.
  void SetGrantCredit(bool grant);
  // Whether, on each connection from now on, the stand-in also begins a session of its own and
  // attaches a link that sends to the client on the client's session, with messages of `bytes`
  // bytes for as long as the client grants credit (0: neither).
  void SetPushToClient(std::size_t bytes);
  std::size_t PushedMessages() const;  // messages sent to the client
  // The stand-in's own sessions and sending links that the client ended.
  std::size_t EndedByClient() const;
  // Grants `n` more deliveries on every link attached so far.
  void GrantCredit(int n);
  // Deliveries the client settled by itself (without this broker's outcome).
  std::size_t SettledByClient() const;
  std::size_t Accepted() const;  // connections accepted, those refused at login included
  std::vector<ClientConnection> Connections() const;  // every connection opened, in order
  std::vector<AttachedLink> Links() const;            // every link attached, in order
  std::vector<ReceivedMessage> Messages() const;      // every delivery, in order
  bool WaitForMessages(std::size_t n, std::chrono::milliseconds timeout) const;

 private:
  void on_open(proton::listener& l) override;
  void on_error(proton::listener& l, const std::string& what) override;
  proton::connection_options on_accept(proton::listener& l) override;
  void on_connection_open(proton::connection& c) override;
  void on_session_open(proton::session& s) override;
  void on_receiver_open(proton::receiver& r) override;
  void on_message(proton::delivery& d, proton::message& m) override;
  void on_sendable(proton::sender& s) override;
  void on_sender_close(proton::sender& s) override;
  void on_session_close(proton::session& s) override;
  void on_delivery_settle(proton::delivery& d) override;
  void on_error(const proton::error_condition& c) override;
  bool Pushing() const;

  proton::container container_;
  proton::work_queue queue_{container_};
  mutable syncutil::Mutex mutex_;
  mutable syncutil::CondVar changed_;
  // Written once, under mutex_, before the constructor returns; read without the lock after that.
  int port_ = 0;
  bool listening_ GUARDED_BY(mutex_) = false;
  std::string listenError_ GUARDED_BY(mutex_);
  Outcome outcome_ GUARDED_BY(mutex_) = Outcome::Accept;
  bool grantCredit_ GUARDED_BY(mutex_) = true;
  bool refuseConnections_ GUARDED_BY(mutex_) = false;
  std::size_t pushBytes_ GUARDED_BY(mutex_) = 0;
  std::size_t pushed_ GUARDED_BY(mutex_) = 0;
  std::size_t endedByClient_ GUARDED_BY(mutex_) = 0;
  std::size_t accepted_ GUARDED_BY(mutex_) = 0;
  std::size_t settledByClient_ GUARDED_BY(mutex_) = 0;
  std::vector<ClientConnection> connections_ GUARDED_BY(mutex_);
  std::vector<AttachedLink> links_ GUARDED_BY(mutex_);
  std::vector<ReceivedMessage> messages_ GUARDED_BY(mutex_);
  std::vector<proton::delivery> held_;       // container thread only
  std::vector<proton::receiver> receivers_;  // container thread only
  std::thread thread_;
};

}  // namespace position::amqpbroker
