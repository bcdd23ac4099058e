/*
 * A Proton client on its own thread connects to url_, opens one receiver on source_ and records
 * every message, while the test thread waits on changed_ for readiness, messages or close. Errors
 * from the container run, the transport or the connection are stored in error_. The destructor
 * asks the container thread, through queue_, to close the connection on that connection's own work
 * queue. It then waits up to 5 s for closed_, stops the container and joins.
 */
#include "testsupport/amqpbroker/test_receiver.h"

#include <proton/connection.hpp>
#include <proton/connection_options.hpp>
#include <proton/delivery.hpp>
#include <proton/error_condition.hpp>
#include <proton/message.hpp>
#include <proton/receiver.hpp>
#include <proton/transport.hpp>

namespace position::amqpbroker {

TestReceiver::TestReceiver(std::string url, std::string source)
    : url_(std::move(url)), source_(std::move(source)), container_(*this) {
  thread_ = std::thread([this] {
    try {
      container_.run();
    } catch (const std::exception& e) {
      // The notify lets a waiting WaitReady end early with false.
      syncutil::MutexLock lock(mutex_);
      error_ = e.what();
      changed_.NotifyAll();
    }
    // The handle is dropped on the container thread after run returns, not in the destructor on
    // the test thread.
    connection_ = proton::connection();  // released on the thread that used it
  });
}

TestReceiver::~TestReceiver() {
  // Close the connection before stopping: the broker then has every accept, and does not hand a
  // message this receiver took to the next one.
  const bool queued = queue_.add([this] {
    if (connection_ && connection_.active()) {
      connection_.work_queue().add([this] { connection_.close(); });
    } else {
      syncutil::MutexLock lock(mutex_);
      closed_ = true;
      changed_.NotifyAll();
    }
  });
  if (queued) {
    syncutil::MutexLock lock(mutex_);
    // After 5 s the destructor goes on stopping the container whether or not the close arrived.
    changed_.WaitFor(mutex_, std::chrono::seconds(5),
                     [this]() REQUIRES(mutex_) { return closed_; });
  }
  try {
    container_.stop();
  } catch (const std::exception&) {
    // Already stopped on its own once the connection closed.
  }
  thread_.join();
}

bool TestReceiver::WaitReady(std::chrono::milliseconds timeout) {
  syncutil::MutexLock lock(mutex_);
  // The wait also ends on an error; the trailing check makes that case return false.
  return changed_.WaitFor(mutex_, timeout, [this]() REQUIRES(mutex_) {
    return ready_ || !error_.empty();
  }) && ready_;
}

bool TestReceiver::WaitForMessages(std::size_t n, std::chrono::milliseconds timeout) {
  syncutil::MutexLock lock(mutex_);
  return changed_.WaitFor(mutex_, timeout,
                          [&]() REQUIRES(mutex_) { return messages_.size() >= n; });
}

std::vector<ReceivedMessage> TestReceiver::Messages() const {
  syncutil::MutexLock lock(mutex_);
  return messages_;
}

std::string TestReceiver::Error() const {
  syncutil::MutexLock lock(mutex_);
  return error_;
}

void TestReceiver::on_container_start(proton::container& c) {
  proton::connection_options options;
  // PLAIN when the URL carries a user, for a broker that takes no anonymous login.
  options.sasl_allowed_mechs("ANONYMOUS PLAIN").sasl_allow_insecure_mechs(true);
  // Kept so that the destructor can close this connection.
  connection_ = c.connect(url_, options);
  connection_.open_receiver(source_);
}

void TestReceiver::on_connection_close(proton::connection&) {
  syncutil::MutexLock lock(mutex_);
  closed_ = true;
  changed_.NotifyAll();
}

// Covers a connection that drops without a close frame, so the destructor's wait still ends.
void TestReceiver::on_transport_close(proton::transport&) {
  syncutil::MutexLock lock(mutex_);
  closed_ = true;
  changed_.NotifyAll();
}

void TestReceiver::on_receiver_open(proton::receiver&) {
  syncutil::MutexLock lock(mutex_);
  ready_ = true;
  changed_.NotifyAll();
}

void TestReceiver::on_message(proton::delivery&, proton::message& m) {
  syncutil::MutexLock lock(mutex_);
  messages_.push_back(FromProton(m));
  changed_.NotifyAll();
}

void TestReceiver::on_transport_error(proton::transport& t) {
  syncutil::MutexLock lock(mutex_);
  closed_ = true;
  // Overwrites any earlier error; the fallback text is used when the transport carries no
  // condition.
  error_ = t.error() ? t.error().what() : "transport error";
  changed_.NotifyAll();
}

void TestReceiver::on_error(const proton::error_condition& c) {
  syncutil::MutexLock lock(mutex_);
  // Keeps the first error, so a later one cannot hide the cause.
  if (error_.empty()) error_ = c.what();
  changed_.NotifyAll();
}

}  // namespace position::amqpbroker
