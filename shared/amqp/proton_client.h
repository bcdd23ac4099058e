// ProtonClient: one AMQP 1.0 connection driven by a Qpid Proton container on its own thread.
//
// Callers on other threads never touch Proton objects: each operation posts work to the container
// and waits, with a deadline, for the outcome the container thread reports. Work that changes the
// connection runs through the connection's own work queue (work on the container's queue is not
// flushed to the wire). Proton exceptions stay inside this class.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <proton/connection.hpp>
#include <proton/container.hpp>
#include <proton/message.hpp>
#include <proton/messaging_handler.hpp>
#include <proton/receiver.hpp>
#include <proton/sender.hpp>
#include <proton/session.hpp>
#include <proton/tracker.hpp>
#include <proton/work_queue.hpp>
#include <string>
#include <thread>
#include <vector>

#include "shared/amqp/error_kinds.h"
#include "shared/amqp/message.h"
#include "shared/amqp/sasl_login.h"
#include "shared/errors/error.h"
#include "shared/errors/result.h"
#include "shared/sync/mutex.h"
#include "shared/sync/thread_annotations.h"

namespace position::amqp {

// Everything the container thread needs to open the connection, as plain values.
struct ConnectSettings {
  std::string url;  // the endpoint, possibly with user information
  SaslMode sasl = SaslMode::Unset;
  std::string user;      // SaslMode::Plain; empty: user and password are taken from the URL
  std::string password;  // SaslMode::Plain, with a user
  std::string containerId;
  bool tls = false;
};

class ProtonClient final : public proton::messaging_handler {
 public:
  ProtonClient();
  ~ProtonClient() override;
  ProtonClient(const ProtonClient&) = delete;
  ProtonClient& operator=(const ProtonClient&) = delete;

  errors::Result<void> Connect(const ConnectSettings& settings, std::chrono::milliseconds deadline);
  errors::Result<void> BeginSession(std::chrono::milliseconds deadline);
  errors::Result<void> OpenSender(const std::string& address,
                                  const std::vector<std::string>& capabilities,
                                  std::chrono::milliseconds deadline);
  // Waits for the broker's settlement of the delivery. A message the link has no credit for waits
  // in this client, not on the link; at the deadline it is dropped, or, once sent, settled here, so
  // a broker that grants no credit or never settles leaves nothing behind.
  errors::Result<void> Send(const std::string& address, const Message& message,
                            std::chrono::milliseconds deadline);
  // Sends waiting for credit plus deliveries waiting for their outcome: what this client holds.
  std::size_t Outstanding();
  errors::Result<void> EndSession(std::chrono::milliseconds deadline);
  errors::Result<void> CloseConnection(std::chrono::milliseconds deadline);
  // Stops the container and joins its thread; later operations fail at once. Idempotent.
  void Stop();

 private:
  // A result the container thread fills in once; the caller waits on its future.
  struct Pending {
    std::promise<errors::Result<void>> promise;
    bool done = false;
    void Resolve(errors::Result<void> outcome);
  };
  using PendingPtr = std::shared_ptr<Pending>;
  struct Delivery {
    std::string address;
    PendingPtr pending;
  };
  // A message that waits for the link's credit.
  struct Waiting {
    std::string address;
    proton::message message;
    PendingPtr pending;
  };

  // Posts fn to the container's queue; false once the client is stopped.
  bool Post(std::function<void()> fn);
  errors::Result<void> Await(const PendingPtr& pending, std::future<errors::Result<void>>& future,
                             std::chrono::milliseconds deadline, const char* what);
  // Runs fn on the connection's work queue, or resolves `pending` with why it cannot.
  bool OnConnection(std::function<void()> fn, const PendingPtr& pending);
  // Forgets whatever still waits on `pending` after its caller gave up.
  void Abandon(const PendingPtr& pending);
  void RunContainer();

  // Container thread only.
  void FailConnection(const errors::Error& err);
  void FailLink(const proton::sender& s, const errors::Error& err);
  void Settle(proton::tracker& t, errors::Result<void> outcome);
  void SendNow(proton::sender& s, const std::string& address, const proton::message& m,
               const PendingPtr& pending);

  void on_connection_open(proton::connection& c) override;
  void on_connection_close(proton::connection& c) override;
  void on_connection_error(proton::connection& c) override;
  void on_transport_error(proton::transport& t) override;
  void on_transport_close(proton::transport& t) override;
  void on_session_open(proton::session& s) override;
  void on_session_close(proton::session& s) override;
  void on_session_error(proton::session& s) override;
  void on_receiver_open(proton::receiver& r) override;
  void on_sender_open(proton::sender& s) override;
  void on_sender_close(proton::sender& s) override;
  void on_sender_error(proton::sender& s) override;
  void on_sendable(proton::sender& s) override;
  void on_tracker_accept(proton::tracker& t) override;
  void on_tracker_reject(proton::tracker& t) override;
  void on_tracker_release(proton::tracker& t) override;
  void on_tracker_settle(proton::tracker& t) override;
  void on_error(const proton::error_condition& c) override;

  proton::container container_;
  proton::work_queue queue_;

  // Container thread only.
  proton::connection conn_;
  proton::session session_;
  std::map<std::string, proton::sender> senders_;
  std::optional<errors::Error> connectionError_;  // set once the connection is gone
  bool closing_ = false;
  PendingPtr connectPending_, sessionOpenPending_, sessionClosePending_, closePending_;
  std::map<std::string, PendingPtr> attachPending_;
  std::map<proton::tracker, Delivery> deliveries_;
  std::deque<Waiting> waiting_;  // oldest first

  syncutil::Mutex stopMutex_;  // serialises Stop
  // Nothing is posted once the container is told to stop.
  syncutil::Mutex queueMutex_;
  bool stopped_ GUARDED_BY(queueMutex_) = false;
  std::thread thread_ GUARDED_BY(stopMutex_);  // last: starts once everything above exists
};

}  // namespace position::amqp
