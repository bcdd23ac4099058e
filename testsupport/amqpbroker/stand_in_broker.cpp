/*
 * A Proton container runs on its own thread and calls this object's handlers, while the test
 * thread calls the setters and getters. Both sides share state under mutex_, and changed_ wakes
 * whoever waits for the listener or for messages. Connections are recorded, then either closed at
 * once or opened. Each attached link gets a receiver whose credit window is 10 or 0, and each
 * message is recorded and answered with the outcome set at that moment. With pushing on, the
 * broker also opens a session and a sender and sends fixed-size messages while credit lasts. held_
 * and receivers_ are touched only on the container thread.
 */
#include "testsupport/amqpbroker/stand_in_broker.h"

#include <proton/connection.hpp>
#include <proton/error_condition.hpp>
#include <proton/listener.hpp>
#include <proton/message.hpp>
#include <proton/receiver.hpp>
#include <proton/receiver_options.hpp>
#include <proton/sasl.hpp>
#include <proton/sender.hpp>
#include <proton/session.hpp>
#include <proton/source.hpp>
#include <proton/target.hpp>
#include <proton/target_options.hpp>
#include <proton/transport.hpp>
#include <stdexcept>

namespace position::amqpbroker {

// Port 0 lets the OS choose a free port; on_open records it.
StandInBroker::StandInBroker() : container_(*this) {
  container_.listen("127.0.0.1:0", *this);
  thread_ = std::thread([this] {
    try {
      container_.run();
    } catch (const std::exception&) {
      // Ends the stand-in; the test sees its peer go away.
    }
  });
  syncutil::MutexLock lock(mutex_);
  // If 10 s pass with neither flag set, listenError_ is still empty and the exception gives no
  // reason.
  changed_.WaitFor(mutex_, std::chrono::seconds(10),
                   [this]() REQUIRES(mutex_) { return listening_ || !listenError_.empty(); });
  if (!listening_) {
    // The lock is released before stopping, because the container thread's handlers take mutex_
    // and join would otherwise deadlock.
    lock.Unlock();
    container_.stop();
    thread_.join();
    throw std::runtime_error("stand-in broker cannot listen: " + listenError_);
  }
}

StandInBroker::~StandInBroker() {
  container_.stop();
  thread_.join();
  // Cleared only after join, so the Proton handles are released while no thread runs the
  // container.
  held_.clear();
  receivers_.clear();
}

void StandInBroker::SetOutcome(Outcome outcome) {
  syncutil::MutexLock lock(mutex_);
  outcome_ = outcome;
}

void StandInBroker::SetRefuseConnections(bool refuse) {
  syncutil::MutexLock lock(mutex_);
  refuseConnections_ = refuse;
}

std::size_t StandInBroker::Accepted() const {
  syncutil::MutexLock lock(mutex_);
  return accepted_;
}

void StandInBroker::SetGrantCredit(bool grant) {
  syncutil::MutexLock lock(mutex_);
  grantCredit_ = grant;
}

void StandInBroker::GrantCredit(int n) {
  // Changes to a link go through its connection's queue, or they never reach the wire.
  queue_.add([this, n] {
    // Only receivers still active get credit; closed ones stay in the list.
    for (auto& r : receivers_) {
      if (r.active()) r.connection().work_queue().add([r, n]() mutable { r.add_credit(n); });
    }
  });
}

void StandInBroker::SetPushToClient(std::size_t bytes) {
  syncutil::MutexLock lock(mutex_);
  pushBytes_ = bytes;
}

std::size_t StandInBroker::PushedMessages() const {
  syncutil::MutexLock lock(mutex_);
  return pushed_;
}

std::size_t StandInBroker::EndedByClient() const {
  syncutil::MutexLock lock(mutex_);
  return endedByClient_;
}

std::size_t StandInBroker::SettledByClient() const {
  syncutil::MutexLock lock(mutex_);
  return settledByClient_;
}

std::vector<ClientConnection> StandInBroker::Connections() const {
  syncutil::MutexLock lock(mutex_);
  return connections_;
}

std::vector<AttachedLink> StandInBroker::Links() const {
  syncutil::MutexLock lock(mutex_);
  return links_;
}

std::vector<ReceivedMessage> StandInBroker::Messages() const {
  syncutil::MutexLock lock(mutex_);
  return messages_;
}

bool StandInBroker::WaitForMessages(std::size_t n, std::chrono::milliseconds timeout) const {
  syncutil::MutexLock lock(mutex_);
  return changed_.WaitFor(mutex_, timeout,
                          [&]() REQUIRES(mutex_) { return messages_.size() >= n; });
}

void StandInBroker::on_open(proton::listener& l) {
  syncutil::MutexLock lock(mutex_);
  port_ = l.port();
  listening_ = true;
  changed_.NotifyAll();
}

void StandInBroker::on_error(proton::listener&, const std::string& what) {
  syncutil::MutexLock lock(mutex_);
  // An empty text is replaced so that the constructor's wait, which tests for a non-empty error,
  // still ends.
  listenError_ = what.empty() ? "unknown error" : what;
  changed_.NotifyAll();
}

proton::connection_options StandInBroker::on_accept(proton::listener&) {
  syncutil::MutexLock lock(mutex_);
  // Counted before any connection opens, so refused connections are included too.
  ++accepted_;
  return proton::connection_options();
}

void StandInBroker::on_connection_open(proton::connection& c) {
  // Recorded before the refuse check, so refused connections also appear in Connections().
  ClientConnection client{c.container_id(), c.transport().sasl().mech(), c.max_frame_size(),
                          c.max_sessions(), c.idle_timeout()};
  bool refuse = false;
  {
    syncutil::MutexLock lock(mutex_);
    connections_.push_back(client);
    refuse = refuseConnections_;
  }
  if (refuse) {
    c.close(proton::error_condition("amqp:connection:forced", "stand-in refuses connections"));
    return;
  }
  // Uninitialized means the client opened first; the broker answers with its own open.
  if (c.uninitialized()) c.open();
  if (Pushing()) c.open_session();
}

void StandInBroker::on_session_open(proton::session& s) {
  // For a session the broker began itself, no sender is attached.
  if (!s.uninitialized()) return;  // the client's answer to a session of the stand-in's own
  s.open();
  // The sending link runs on the client's session, with address "to-client".
  if (Pushing()) s.open_sender("to-client");
}

bool StandInBroker::Pushing() const {
  syncutil::MutexLock lock(mutex_);
  return pushBytes_ > 0;
}

void StandInBroker::on_sendable(proton::sender& s) {
  std::size_t bytes = 0;
  {
    syncutil::MutexLock lock(mutex_);
    bytes = pushBytes_;
  }
  // pushBytes_ is read once per event, so a change takes effect on the next sendable event. Each
  // message is `bytes` copies of 'p', e.g. 3 gives "ppp".
  while (bytes > 0 && s.credit() > 0) {
    s.send(proton::message(std::string(bytes, 'p')));
    syncutil::MutexLock lock(mutex_);
    ++pushed_;
    changed_.NotifyAll();
  }
}

void StandInBroker::on_sender_close(proton::sender&) {
  syncutil::MutexLock lock(mutex_);
  // Closed senders and closed sessions share one counter.
  ++endedByClient_;
  changed_.NotifyAll();
}

void StandInBroker::on_session_close(proton::session&) {
  syncutil::MutexLock lock(mutex_);
  ++endedByClient_;
  changed_.NotifyAll();
}

void StandInBroker::on_receiver_open(proton::receiver& r) {
  AttachedLink link;
  link.targetAddress = r.target().address();
  for (const auto& cap : r.source().capabilities()) link.sourceCapabilities.push_back(cap);
  bool grantCredit = true;
  {
    syncutil::MutexLock lock(mutex_);
    links_.push_back(link);
    grantCredit = grantCredit_;
  }
  // Kept so that GrantCredit can reach this link later.
  receivers_.push_back(r);
  if (r.uninitialized()) {
    proton::target_options target;
    target.address(link.targetAddress);
    proton::receiver_options options;
    // auto_accept(false) leaves the outcome to on_message. A window of 0 gives no credit until
    // GrantCredit adds some; the choice is fixed when the link attaches.
    options.target(target).auto_accept(false).credit_window(grantCredit ? 10 : 0);
    r.open(options);
  }
}

void StandInBroker::on_message(proton::delivery& d, proton::message& m) {
  Outcome outcome;
  {
    syncutil::MutexLock lock(mutex_);
    messages_.push_back(FromProton(m));
    // A delivery the client gave up on before its transfer went out arrives settled already: no
    // settle event follows for it.
    if (d.settled()) ++settledByClient_;
    // The outcome is read for each message, so a SetOutcome between deliveries applies to the next
    // one.
    outcome = outcome_;
    changed_.NotifyAll();
  }
  switch (outcome) {
    case Outcome::Accept:
      d.accept();
      break;
    case Outcome::Reject:
      d.reject();
      break;
    case Outcome::Release:
      d.release();
      break;
    case Outcome::Modify:
      d.modify();
      break;
    case Outcome::NeverSettle:
      // The delivery handle is kept and never given an outcome, so it stays unsettled.
      held_.push_back(d);
      break;
    case Outcome::DetachLink:
      // Closes the whole receiving link, not only this delivery.
      d.receiver().close(proton::error_condition("amqp:link:detach-forced", "stand-in detached"));
      break;
    case Outcome::CloseConnection:
      d.connection().close(
          proton::error_condition("amqp:connection:forced", "stand-in closed the connection"));
      break;
  }
}

void StandInBroker::on_delivery_settle(proton::delivery&) {
  syncutil::MutexLock lock(mutex_);
  ++settledByClient_;
  changed_.NotifyAll();
}

void StandInBroker::on_error(const proton::error_condition&) {
  // A client that goes away is part of the tests; the default would throw.
}

}  // namespace position::amqpbroker
