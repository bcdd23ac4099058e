#include "shared/amqp/amqp_connection.h"

#include <utility>
#include <vector>

#include "shared/amqp/endpoint.h"
#include "shared/amqp/sasl_login.h"
#include "shared/logging/logger.h"
#include "shared/stringutil/sprintf.h"

namespace position::amqp {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kConnectDeadline = 10s;
constexpr std::chrono::milliseconds kAttachDeadline = 5s;
constexpr std::chrono::milliseconds kCloseDeadline = 1s;

// A caller that hands in its de-duplicator reports the failed attempt in an error line of its own
// (the publisher's "AMQP connect failed ..." names the broker): this line gives the cause at
// warning level, so that one failed attempt is one error line.
void LogFailure(logging::LogDeduplicator* dedup, const logging::Entry& entry,
                const std::string& message) {
  if (dedup) {
    dedup->Log(entry, logging::DupliSpec{"fail", logging::Level::Warning, logging::Level::Warning},
               message);
  } else {
    entry.Error(message);
  }
}

void LogSuccess(logging::LogDeduplicator* dedup, const logging::Entry& entry,
                const std::string& message) {
  if (dedup) {
    dedup->Log(entry, logging::DupliSpec{"success", logging::Level::Info, logging::Level::Info},
               message);
  } else {
    entry.Info(message);
  }
}

// A close that fails because the connection is already gone says nothing new: the failure that
// ended it has been logged, so this goes to debug level and one outage stays one error line.
void LogCloseFailure(logging::LogDeduplicator* dedup, const errors::Error& err,
                     const std::string& message) {
  if (IsConnectionLost(err)) {
    logging::Root().WithError(err).Debug(message);
  } else {
    LogFailure(dedup, logging::Root().WithError(err), message);
  }
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  if (what.empty()) return;
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos)) {
    text.replace(pos, what.size(), with);
    pos += with.size();
  }
}

// A client error as it may be logged: should the client ever quote the endpoint or the password,
// they are replaced.
errors::Error Scrubbed(const errors::Error& err, const ConnectSettings& s, const Config& config) {
  std::string text = err.Text();
  ReplaceAll(text, s.url, RedactUrl(s.url));
  std::vector<std::string> secrets{config.secret};
  if (auto url = ParseUrl(config.url)) secrets.push_back(url->password);
  for (const auto& secret : secrets) {
    ReplaceAll(text, secret, "xxxxx");
    ReplaceAll(text, EncodeUserInfo(secret), "xxxxx");
  }
  return errors::Error(text, err.Kind(), err.Detail());
}

}  // namespace

errors::Result<void> AmqpSender::Send(const Message& message) {
  if (auto sent = link_->client->Send(link_->address, message, kSendDeadline); !sent) {
    return std::move(sent).error();
  }
  return {};
}

AmqpConnection::~AmqpConnection() {
  // A connection dropped without Close still ends its thread and socket.
  if (!closed_) client_->Stop();
}

void AmqpConnection::Close() {
  if (closed_) return;
  closed_ = true;
  if (auto ended = client_->EndSession(kCloseDeadline); !ended) {
    LogCloseFailure(dedup_, ended.error(), "Failed to close AMQP session");
  }
  if (auto closed = client_->CloseConnection(kCloseDeadline); !closed) {
    LogCloseFailure(dedup_, closed.error(), "Failed to close AMQP client");
  }
  client_->Stop();
}

errors::Result<std::unique_ptr<Sender>> AmqpConnection::GetSender(const std::string& address) {
  auto it = senders_.find(address);
  if (it == senders_.end()) {
    std::vector<std::string> capabilities;
    if (address.starts_with("pubsub")) capabilities.push_back("topic");
    if (auto opened = client_->OpenSender(address, capabilities, kAttachDeadline); !opened) {
      LogFailure(dedup_, logging::Root().WithError(opened.error()),
                 stringutil::Sprintf("Failed to create a Sender on address %s", address.c_str()));
      return errors::Error("failed to create sender");
    }
    it = senders_.emplace(address, std::make_shared<const LinkSender>(LinkSender{client_, address}))
             .first;
  }
  return std::unique_ptr<Sender>(std::make_unique<AmqpSender>(it->second));
}

errors::Result<std::unique_ptr<Connection>> OpenConnection(const Config& config,
                                                           logging::LogDeduplicator* dedup) {
  const std::string loggedUrl = RedactUrl(config.url);
  ConnectSettings settings;
  settings.url = ClientEndpoint(config.url);
  settings.tls = IsTls(config.url);

  if (config.authentication == "SASL") {
    SaslLogin login = SaslLoginOf(config);
    settings.sasl = login.mode;
    settings.user = std::move(login.user);
    settings.password = std::move(login.password);
    auto url = ParseUrl(config.url);
    if (url && url->hasUser) {
      // The login goes to the client as options only, so that a configured user is the one used.
      url->hasUser = url->hasPassword = false;
      settings.url = ClientEndpoint(url->Text());
    }
  }
  if (config.authentication == "AZURESB") {
    auto url = ParseUrl(config.url);
    if (!url) {
      LogFailure(dedup, logging::Root().WithError(url.error()),
                 stringutil::Sprintf("Failed to parse AMQP Url %s", loggedUrl.c_str()));
      return errors::Error("azuresb configuration failed");
    }
    url->user = config.credential;
    url->password = config.secret;
    url->hasUser = url->hasPassword = true;
    settings.url = ClientEndpoint(url->Text());
    settings.sasl = SaslMode::Plain;  // user name and password come from the URL
  }
  settings.containerId = config.identifier;

  auto client = std::make_shared<ProtonClient>();
  if (auto connected = client->Connect(settings, kConnectDeadline); !connected) {
    const errors::Error cause = Scrubbed(connected.error(), settings, config);
    LogFailure(dedup, logging::Root().WithError(cause), "Failed dialing AMQP server");
    // The cause stays reachable: a refused login is worth a longer pause than a broker that is
    // away.
    return errors::Error::WithCause(
        stringutil::Sprintf("connection failed to %s", loggedUrl.c_str()), cause);
  }
  if (auto begun = client->BeginSession(kConnectDeadline); !begun) {
    LogFailure(dedup, logging::Root().WithError(Scrubbed(begun.error(), settings, config)),
               "Failed establishing a session with AMQP server");
    return errors::Errorf("connection failed to %s", loggedUrl.c_str());
  }
  LogSuccess(dedup, logging::Root(),
             stringutil::Sprintf("Session established with %s", loggedUrl.c_str()));
  return std::unique_ptr<Connection>(std::make_unique<AmqpConnection>(client, loggedUrl, dedup));
}

}  // namespace position::amqp
