#include "shared/amqp/proton_client.h"

#include <algorithm>
#include <proton/connection_options.hpp>
#include <proton/error_condition.hpp>
#include <proton/message.hpp>
#include <proton/receiver.hpp>
#include <proton/receiver_options.hpp>
#include <proton/sender_options.hpp>
#include <proton/source_options.hpp>
#include <proton/ssl.hpp>
#include <proton/target_options.hpp>
#include <proton/timestamp.hpp>
#include <proton/transfer.hpp>
#include <proton/transport.hpp>
#include <proton/value.hpp>

namespace position::amqp {
namespace {

errors::Error Lost(const std::string& text) {
  return errors::Error(text, errors::Kind::kConnectionLost);
}

errors::Error Refused(const std::string& text) {
  return errors::Error(text, errors::Kind::kRefusedByPeer);
}

// The condition a broker, or Proton's own SASL layer, gives for a refused login.
constexpr const char* kUnauthorizedAccess = "amqp:unauthorized-access";

std::string ConditionText(const proton::error_condition& c, const char* fallback) {
  return c ? c.what() : fallback;
}

proton::connection_options Options(const ConnectSettings& s) {
  proton::connection_options o;
  // The frame size, session count and idle time-out a broker expects from this service: 64 KiB,
  // 65535 (Proton caps it to 32767) and 60 s on the wire (Proton advertises half the local value).
  o.max_frame_size(65536).max_sessions(65535).idle_timeout(proton::duration(120000));
  switch (s.sasl) {
    case SaslMode::Unset:
      break;
    case SaslMode::Anonymous:
      o.sasl_enabled(true).sasl_allowed_mechs("ANONYMOUS");
      break;
    case SaslMode::Plain:
      // Without both settings Proton either refuses PLAIN over plain TCP or silently falls back to
      // ANONYMOUS; the brokers on the train's network expect PLAIN without TLS.
      o.sasl_enabled(true).sasl_allowed_mechs("PLAIN").sasl_allow_insecure_mechs(true);
      // Without a user here, Proton takes the one in the URL (credentials put there by AZURESB).
      if (!s.user.empty()) o.user(s.user).password(s.password);
      break;
  }
  if (!s.containerId.empty()) o.container_id(s.containerId);
  if (s.tls) o.ssl_client_options(proton::ssl_client_options(proton::ssl::VERIFY_PEER_NAME));
  return o;
}

proton::message ToProton(const Message& in) {
  proton::message m;
  if (in.properties) {
    if (in.properties->creationTime) {
      m.creation_time(proton::timestamp(in.properties->creationTime->time_since_epoch().count()));
    }
    if (in.properties->absoluteExpiryTime) {
      m.expiry_time(
          proton::timestamp(in.properties->absoluteExpiryTime->time_since_epoch().count()));
    }
  }
  if (const auto* text = std::get_if<std::string>(&in.value)) {
    m.body(proton::value(*text));
  }
  return m;
}

}  // namespace

bool IsConnectionLost(const errors::Error& err) {
  return err.Kind() == errors::Kind::kConnectionLost;
}

bool IsAuthenticationFailure(const errors::Error& err) {
  return err.Find(errors::Kind::kUnauthenticated) != nullptr;
}

void ProtonClient::Pending::Resolve(errors::Result<void> outcome) {
  if (done) return;
  done = true;
  promise.set_value(std::move(outcome));
}

ProtonClient::ProtonClient() : container_(*this), queue_(container_) {
  container_.auto_stop(false);  // before run(): the container waits for work instead of returning
  thread_ = std::thread([this] { RunContainer(); });
}

ProtonClient::~ProtonClient() { Stop(); }

void ProtonClient::RunContainer() {
  try {
    container_.run();
  } catch (const std::exception& e) {
    FailConnection(Lost(std::string("client stopped: ") + e.what()));
  }
  // Nothing of Proton's is left for another thread to release.
  FailConnection(Lost("client stopped"));
  deliveries_.clear();
  senders_.clear();
  session_ = proton::session();
  conn_ = proton::connection();
}

void ProtonClient::Stop() {
  syncutil::MutexLock lock(stopMutex_);
  {
    syncutil::MutexLock queueLock(queueMutex_);
    stopped_ = true;
  }
  if (!thread_.joinable()) return;
  try {
    container_.stop();
  } catch (const std::exception&) {
    // Already stopping: run() returns all the same.
  }
  thread_.join();
}

bool ProtonClient::Post(std::function<void()> fn) {
  syncutil::MutexLock lock(queueMutex_);
  return !stopped_ && queue_.add(std::move(fn));
}

errors::Result<void> ProtonClient::Await(const PendingPtr& pending,
                                         std::future<errors::Result<void>>& future,
                                         std::chrono::milliseconds deadline, const char* what) {
  if (future.wait_for(deadline) != std::future_status::ready) {
    Abandon(pending);
    return errors::Error(std::string(what) + ": deadline exceeded",
                         errors::Kind::kDeadlineExceeded);
  }
  try {
    return future.get();
  } catch (const std::future_error&) {
    return Lost("client stopped");
  }
}

bool ProtonClient::OnConnection(std::function<void()> fn, const PendingPtr& pending) {
  const bool queued = Post([this, fn = std::move(fn), pending] {
    if (connectionError_) {
      pending->Resolve(Lost("connection lost: " + connectionError_->Text()));
      return;
    }
    if (!conn_) {
      pending->Resolve(Lost("not connected"));
      return;
    }
    auto guarded = [fn, pending] {
      try {
        fn();
      } catch (const std::exception& e) {
        pending->Resolve(errors::Error(e.what()));
      }
    };
    try {
      if (!conn_.work_queue().add(guarded)) pending->Resolve(Lost("connection closed"));
    } catch (const std::exception& e) {
      pending->Resolve(Lost(e.what()));
    }
  });
  if (!queued) pending->Resolve(Lost("client stopped"));
  return queued;
}

void ProtonClient::Abandon(const PendingPtr& pending) {
  // A late outcome must find nobody waiting for it, and nothing given up may stay behind: a
  // broker that grants no credit or never settles would otherwise collect one message per send.
  Post([this, pending] {
    // A send still on its way to the connection's queue finds this and goes no further.
    pending->Resolve(errors::Error("abandoned", errors::Kind::kDeadlineExceeded));
    std::erase_if(attachPending_, [&](const auto& a) { return a.second == pending; });
    // Never handed to the link: simply forgotten.
    std::erase_if(waiting_, [&](const Waiting& w) { return w.pending == pending; });
    for (auto it = deliveries_.begin(); it != deliveries_.end(); ++it) {
      if (it->second.pending != pending) continue;
      proton::tracker t = it->first;
      deliveries_.erase(it);
      if (!conn_ || connectionError_) break;
      // Sent, but the broker never settled it: settle it here so that neither side keeps it.
      try {
        conn_.work_queue().add([t]() mutable {
          try {
            t.settle();
          } catch (const std::exception&) {
            // The link went away meanwhile, and the delivery with it.
          }
        });
      } catch (const std::exception&) {
        // The connection is closing: its deliveries go with it.
      }
      break;
    }
  });
}

errors::Result<void> ProtonClient::Connect(const ConnectSettings& settings,
                                           std::chrono::milliseconds deadline) {
  auto pending = std::make_shared<Pending>();
  auto future = pending->promise.get_future();
  const bool queued = Post([this, settings, pending] {
    try {
      connectPending_ = pending;
      proton::connection_options o = Options(settings);
      o.handler(*this);
      conn_ = container_.connect(settings.url, o);
    } catch (const std::exception& e) {
      pending->Resolve(errors::Error(e.what()));
    }
  });
  if (!queued) return Lost("client stopped");
  return Await(pending, future, deadline, "connect");
}

errors::Result<void> ProtonClient::BeginSession(std::chrono::milliseconds deadline) {
  auto pending = std::make_shared<Pending>();
  auto future = pending->promise.get_future();
  OnConnection(
      [this, pending] {
        sessionOpenPending_ = pending;
        session_ = conn_.open_session();
      },
      pending);
  return Await(pending, future, deadline, "begin session");
}

errors::Result<void> ProtonClient::OpenSender(const std::string& address,
                                              const std::vector<std::string>& capabilities,
                                              std::chrono::milliseconds deadline) {
  auto pending = std::make_shared<Pending>();
  auto future = pending->promise.get_future();
  OnConnection(
      [this, address, capabilities, pending] {
        if (!session_ || !session_.active()) {
          pending->Resolve(Lost("no session"));
          return;
        }
        proton::sender_options so;
        so.target(proton::target_options().address(address));
        if (!capabilities.empty()) {
          std::vector<proton::symbol> symbols(capabilities.begin(), capabilities.end());
          so.source(proton::source_options().capabilities(symbols));
        }
        attachPending_[address] = pending;
        senders_[address] = session_.open_sender(address, so);
      },
      pending);
  return Await(pending, future, deadline, "attach");
}

errors::Result<void> ProtonClient::Send(const std::string& address, const Message& message,
                                        std::chrono::milliseconds deadline) {
  auto pending = std::make_shared<Pending>();
  auto future = pending->promise.get_future();
  OnConnection(
      [this, address, message, pending] {
        if (pending->done) return;  // its caller gave up already
        auto it = senders_.find(address);
        if (it == senders_.end() || !it->second.active()) {
          pending->Resolve(Lost("link detached"));
          return;
        }
        const bool queued = std::any_of(waiting_.begin(), waiting_.end(),
                                        [&](const Waiting& w) { return w.address == address; });
        if (it->second.credit() > 0 && !queued) {
          SendNow(it->second, address, ToProton(message), pending);
        } else {
          // Proton would keep it on the link until credit comes, however late; here it can be
          // dropped at the deadline.
          waiting_.push_back(Waiting{address, ToProton(message), pending});
        }
      },
      pending);
  return Await(pending, future, deadline, "send");
}

std::size_t ProtonClient::Outstanding() {
  auto counted = std::make_shared<std::promise<std::size_t>>();
  auto future = counted->get_future();
  // Once stopped, the container has failed and forgotten everything it held.
  if (!Post([this, counted] { counted->set_value(waiting_.size() + deliveries_.size()); }))
    return 0;
  try {
    return future.wait_for(std::chrono::seconds(5)) == std::future_status::ready ? future.get() : 0;
  } catch (const std::future_error&) {
    return 0;  // stopped before the count ran
  }
}

void ProtonClient::SendNow(proton::sender& s, const std::string& address, const proton::message& m,
                           const PendingPtr& pending) {
  proton::tracker t = s.send(m);
  deliveries_[t] = Delivery{address, pending};
}

errors::Result<void> ProtonClient::EndSession(std::chrono::milliseconds deadline) {
  auto pending = std::make_shared<Pending>();
  auto future = pending->promise.get_future();
  OnConnection(
      [this, pending] {
        if (!session_) {
          pending->Resolve({});
          return;
        }
        sessionClosePending_ = pending;
        session_.close();
      },
      pending);
  return Await(pending, future, deadline, "end session");
}

errors::Result<void> ProtonClient::CloseConnection(std::chrono::milliseconds deadline) {
  auto pending = std::make_shared<Pending>();
  auto future = pending->promise.get_future();
  OnConnection(
      [this, pending] {
        closing_ = true;
        closePending_ = pending;
        conn_.close();
      },
      pending);
  return Await(pending, future, deadline, "close");
}

void ProtonClient::FailConnection(const errors::Error& err) {
  if (!connectionError_) connectionError_ = err;
  const errors::Error lost = Lost("connection lost: " + connectionError_->Text());
  // An attempt to connect reports the client's own error.
  if (connectPending_) connectPending_->Resolve(err);
  for (PendingPtr* p : {&sessionOpenPending_, &sessionClosePending_, &closePending_}) {
    if (*p) (*p)->Resolve(lost);
  }
  connectPending_ = sessionOpenPending_ = sessionClosePending_ = closePending_ = nullptr;
  for (auto& [address, pending] : attachPending_) pending->Resolve(lost);
  attachPending_.clear();
  for (auto& [tracker, delivery] : deliveries_) delivery.pending->Resolve(lost);
  deliveries_.clear();
  for (auto& w : waiting_) w.pending->Resolve(lost);
  waiting_.clear();
}

void ProtonClient::FailLink(const proton::sender& s, const errors::Error& err) {
  for (auto it = attachPending_.begin(); it != attachPending_.end();) {
    auto link = senders_.find(it->first);
    if (link != senders_.end() && link->second == s) {
      it->second->Resolve(err);
      it = attachPending_.erase(it);
    } else {
      ++it;
    }
  }
  std::erase_if(deliveries_, [&](auto& d) {
    if (d.first.sender() != s) return false;
    d.second.pending->Resolve(err);
    return true;
  });
  std::erase_if(waiting_, [&](const Waiting& w) {
    auto link = senders_.find(w.address);
    if (link == senders_.end() || link->second != s) return false;
    w.pending->Resolve(err);
    return true;
  });
}

void ProtonClient::Settle(proton::tracker& t, errors::Result<void> outcome) {
  auto it = deliveries_.find(t);
  if (it == deliveries_.end()) return;
  it->second.pending->Resolve(std::move(outcome));
  deliveries_.erase(it);
}

void ProtonClient::on_connection_open(proton::connection&) {
  if (connectPending_) connectPending_->Resolve({});
  connectPending_ = nullptr;
}

void ProtonClient::on_connection_close(proton::connection&) {
  if (closing_ && closePending_) closePending_->Resolve({});
  FailConnection(Lost(closing_ ? "connection closed" : "connection closed by the broker"));
}

void ProtonClient::on_connection_error(proton::connection& c) {
  FailConnection(Lost(ConditionText(c.error(), "connection error")));
}

void ProtonClient::on_transport_error(proton::transport& t) {
  const std::string text = ConditionText(t.error(), "transport error");
  if (t.error().name() == kUnauthorizedAccess) {
    FailConnection(errors::Error(text, errors::Kind::kUnauthenticated));
  } else {
    FailConnection(Lost(text));
  }
}

void ProtonClient::on_transport_close(proton::transport&) {
  FailConnection(Lost("connection closed"));
}

void ProtonClient::on_session_open(proton::session& s) {
  if (s != session_) {
    // The broker began a session of its own. Nothing of this client uses it: ended at once
    // rather than left half begun for as long as the connection lasts.
    s.close();
    return;
  }
  if (sessionOpenPending_) sessionOpenPending_->Resolve({});
  sessionOpenPending_ = nullptr;
}

void ProtonClient::on_session_close(proton::session& s) {
  if (s != session_) return;  // one the broker began, ended above
  if (sessionClosePending_) {
    sessionClosePending_->Resolve({});
    sessionClosePending_ = nullptr;
    return;
  }
  // The broker ended the only session: every link on it is gone with it.
  FailConnection(Lost("session ended by the broker"));
}

void ProtonClient::on_session_error(proton::session& s) {
  if (s != session_) return;
  FailConnection(Lost(ConditionText(s.error(), "session error")));
}

void ProtonClient::on_sender_open(proton::sender& s) {
  for (auto it = attachPending_.begin(); it != attachPending_.end(); ++it) {
    auto link = senders_.find(it->first);
    if (link != senders_.end() && link->second == s) {
      it->second->Resolve({});
      attachPending_.erase(it);
      return;
    }
  }
}

void ProtonClient::on_receiver_open(proton::receiver& r) {
  // A link the broker attached to send to this client, which only sends. Proton's default opens
  // it and grants credit for ten messages again and again, each of any size the broker likes, all
  // taken in on this thread: it is detached at once, without credit.
  r.open(proton::receiver_options().credit_window(0));
  r.close(proton::error_condition("amqp:not-allowed", "this client does not receive"));
}

void ProtonClient::on_sender_close(proton::sender& s) { FailLink(s, Lost("link detached")); }

void ProtonClient::on_sender_error(proton::sender& s) {
  FailLink(s, Lost("link detached: " + ConditionText(s.error(), "link error")));
}

void ProtonClient::on_sendable(proton::sender& s) {
  for (auto it = waiting_.begin(); it != waiting_.end() && s.credit() > 0;) {
    auto link = senders_.find(it->address);
    if (link == senders_.end() || link->second != s) {
      ++it;
      continue;
    }
    SendNow(s, it->address, it->message, it->pending);
    it = waiting_.erase(it);
  }
}

void ProtonClient::on_tracker_accept(proton::tracker& t) { Settle(t, {}); }

void ProtonClient::on_tracker_reject(proton::tracker& t) {
  Settle(t, Refused("message rejected by the broker"));
}

void ProtonClient::on_tracker_release(proton::tracker& t) {
  Settle(t, Refused(t.state() == proton::transfer::MODIFIED ? "message modified by the broker"
                                                            : "message released by the broker"));
}

void ProtonClient::on_tracker_settle(proton::tracker& t) {
  Settle(t, Refused("message settled by the broker without an outcome"));
}

void ProtonClient::on_error(const proton::error_condition&) {
  // Every error this client cares about has its own handler above; the default would throw.
}

}  // namespace position::amqp
