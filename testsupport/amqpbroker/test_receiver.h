// TestReceiver: a small AMQP 1.0 consumer written with Qpid Proton C++ that collects what the
// service published on a broker (body bytes, creation-time, absolute-expiry-time).
#pragma once

#include <chrono>
#include <proton/connection.hpp>
#include <proton/container.hpp>
#include <proton/messaging_handler.hpp>
#include <proton/work_queue.hpp>
#include <string>
#include <thread>
#include <vector>

#include "shared/sync/cond_var.h"
#include "shared/sync/mutex.h"
#include "shared/sync/thread_annotations.h"
#include "testsupport/amqpbroker/received_message.h"

namespace position::amqpbroker {

class TestReceiver final : public proton::messaging_handler {
 public:
  // Connects with SASL ANONYMOUS, or PLAIN with the URL's user information, and attaches to
  // `source`; RabbitMQ declares the queue "pubsub.position" on attach, and messages published to
  // the address "pubsub.position" reach it.
  explicit TestReceiver(std::string url, std::string source = "/queue/pubsub.position");
  ~TestReceiver() override;

  // True once the link is attached (nothing published before that reaches this receiver).
  bool WaitReady(std::chrono::milliseconds timeout);
  bool WaitForMessages(std::size_t n, std::chrono::milliseconds timeout);
  std::vector<ReceivedMessage> Messages() const;
  std::string Error() const;  // the connection's error, if any

 private:
  void on_container_start(proton::container& c) override;
  void on_connection_close(proton::connection& c) override;
  void on_transport_close(proton::transport& t) override;
  void on_receiver_open(proton::receiver& r) override;
  void on_message(proton::delivery& d, proton::message& m) override;
  void on_transport_error(proton::transport& t) override;
  void on_error(const proton::error_condition& c) override;

  std::string url_;
  std::string source_;
  proton::container container_;
  proton::work_queue queue_{container_};
  proton::connection connection_;  // container thread only
  mutable syncutil::Mutex mutex_;
  syncutil::CondVar changed_;
  bool ready_ GUARDED_BY(mutex_) = false;
  bool closed_ GUARDED_BY(mutex_) = false;
  std::string error_ GUARDED_BY(mutex_);
  std::vector<ReceivedMessage> messages_ GUARDED_BY(mutex_);
  std::thread thread_;
};

}  // namespace position::amqpbroker
