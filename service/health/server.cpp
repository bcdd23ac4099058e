// The HTTP/1.1 server under the health endpoint, on Boost.Beast. Everything runs on one I/O thread
// (the caller of Serve); a connection is a Session that reads a request, answers it through the
// router and reads the next one while the client keeps the connection alive.
#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "service/health/health.h"
#include "shared/logging/deduplicator.h"
#include "shared/logging/logger.h"

namespace position::health {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

class Session;

// Reads one request and keeps only what the routes need: the method, the target and Accept. Other
// header fields and the body are skipped, so neither a long field nor a large body costs memory;
// the total header size, Accept's included, is still bounded by the parser's header limit.
class RequestHead : public http::basic_parser<true> {
 public:
  RequestHead() { body_limit(boost::none); }

  http::verb Method() const { return method_; }
  const std::string& MethodText() const { return methodText_; }
  const std::string& Target() const { return target_; }
  const std::string& Accept() const { return accept_; }

 private:
  void on_request_impl(http::verb method, beast::string_view methodText, beast::string_view target,
                       int /*version*/, beast::error_code& /*ec*/) override {
    method_ = method;
    methodText_.assign(methodText.data(), methodText.size());
    target_.assign(target.data(), target.size());
  }
  void on_response_impl(int, beast::string_view, int, beast::error_code&) override {}
  // Of the fields only Accept is kept (bounded by the header limit, as the whole head is).
  void on_field_impl(http::field name, beast::string_view, beast::string_view value,
                     beast::error_code&) override {
    if (name != http::field::accept) return;
    if (!accept_.empty()) accept_ += ", ";
    accept_.append(value.data(), value.size());
  }
  void on_header_impl(beast::error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, beast::error_code&) override {}
  std::size_t on_body_impl(beast::string_view body, beast::error_code&) override {
    return body.size();
  }
  void on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body,
                                 beast::error_code&) override {
    return body.size();
  }
  void on_finish_impl(beast::error_code&) override {}

  http::verb method_ = http::verb::unknown;
  std::string methodText_;
  std::string target_;
  std::string accept_;
};

// What the sessions share: the settings, the router, the draining flag and the open connections.
// Touched only on the I/O thread.
struct Server {
  asio::io_context& ioc;
  const Router& router;
  const ServerSettings& settings;
  tcp::acceptor acceptor;
  asio::steady_timer acceptRetry;
  std::chrono::milliseconds acceptBackoff{0};  // zero while accepting works
  logging::LogDeduplicator acceptFailures;     // one line per run of failed accepts
  bool draining = false;
  std::uint64_t lastActivity = 0;  // counts accepts and requests: orders the sessions by idleness
  std::vector<std::weak_ptr<Session>> sessions;  // the open ones, at most settings.maxConnections

  Server(asio::io_context& io, const Router& r, const ServerSettings& s)
      : ioc(io), router(r), settings(s), acceptor(io), acceptRetry(io) {}
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Server& server) : stream_(std::move(socket)), server_(server) {}

  void ReadRequest() {
    lastActive_ = ++server_.lastActivity;
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(server_.settings.maxHeaderBytes));
    reading_ = true;
    stream_.expires_after(server_.settings.readTimeout);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
  }

  // Waiting for a request of which no byte has come yet: such a connection is dropped at shutdown.
  bool Idle() const { return reading_ && buffer_.size() == 0 && !parser_->got_some(); }

  void Cancel() { stream_.cancel(); }

  // When it last began to wait for a request: the lower, the longer it has been idle.
  std::uint64_t LastActive() const { return lastActive_; }
  // Answering a request, or with a request waiting in its socket that the next turn of the I/O
  // context will read. A request that has begun and gone quiet does not count: it holds no place.
  bool Busy() {
    if (!reading_) return true;
    beast::error_code ec;
    return stream_.socket().available(ec) > 0 && !ec;
  }
  bool Closed() const { return closed_; }

  // Closes the connection at once; its pending read or write ends with an error.
  void Close() {
    closed_ = true;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

 private:
  void OnRead(beast::error_code ec) {
    reading_ = false;
    if (ec == http::error::header_limit) {
      Reply(ErrorResponse(431, "431 Request Header Fields Too Large"), false, false);
      return;
    }
    if (ec && ec.category() == http::make_error_code(http::error::bad_target).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message) {
      Reply(ErrorResponse(400, "400 Bad Request"), false, false);
      return;
    }
    if (ec) {
      Close();
      return;
    }
    Request request{parser_->MethodText(), parser_->Target(), parser_->Accept()};
    Reply(server_.router.Handle(request), parser_->Method() == http::verb::head,
          parser_->keep_alive() && !server_.draining);
  }

  static Response ErrorResponse(unsigned status, std::string text) {
    Response r;
    r.status = status;
    r.SetHeader("Content-Type", "text/plain; charset=utf-8");
    r.SetHeader("Connection", "close");
    r.body = std::move(text);
    return r;
  }

  void Reply(Response response, bool head, bool keepAlive) {
    res_ = {};
    res_.version(11);
    res_.result(response.status);
    for (auto& [name, value] : response.headers) res_.set(name, value);
    res_.keep_alive(keepAlive);
    const bool bodyAllowed =
        response.status >= 200 && response.status != 204 && response.status != 304;
    if (bodyAllowed) {
      // A HEAD answer announces the length the GET answer would have, without the body.
      res_.content_length(response.body.size());
      if (!head) res_.body() = std::move(response.body);
    }
    stream_.expires_after(server_.settings.writeTimeout);
    http::async_write(stream_, res_,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        if (ec || !self->res_.keep_alive() || self->server_.draining) {
                          self->Close();
                          return;
                        }
                        self->ReadRequest();
                      });
  }

  beast::tcp_stream stream_;
  Server& server_;
  beast::flat_buffer buffer_;
  std::optional<RequestHead> parser_;
  http::response<http::string_body> res_;
  bool reading_ = false;
  bool closed_ = false;
  std::uint64_t lastActive_ = 0;
};

void Accept(Server& server);

// Out of descriptors or buffers, or a similar passing trouble: the next accept waits a little,
// longer after each failure in a row, and is never given up. The first failure of a run is logged,
// further ones of the run only as the de-duplicator lets them through.
void PauseAccepting(Server& server, const beast::error_code& ec) {
  const bool runStarts = server.acceptBackoff == std::chrono::milliseconds(0);
  server.acceptBackoff =
      runStarts ? std::chrono::milliseconds(5)
                : std::min(server.acceptBackoff * 2,
                           std::max(server.settings.maxAcceptPause, std::chrono::milliseconds(5)));
  if (runStarts) {
    logging::DupliSpec spec;
    spec.logLevelOfFirstOccurrence = logging::Level::Warning;
    spec.logLevelOfRepeatedOccurrences = logging::Level::Warning;
    server.acceptFailures.Log(logging::Root().WithField("error", ec.message()), spec,
                              "Health check service cannot accept connections; pausing.");
  }
  server.acceptRetry.expires_after(server.acceptBackoff);
  server.acceptRetry.async_wait([&server](beast::error_code timerEc) {
    if (!timerEc) Accept(server);
  });
}

// Forgets the connections that have closed; when all places are still taken, closes the one that
// has waited longest for a request, so that a new connection (a probe) is always served. A busy one
// is spared while another can go: under a flood of new connections a probe's request may still
// wait in its socket, or its answer be on the way, when the next accepts come.
void MakeRoom(Server& server) {
  std::erase_if(server.sessions, [](const std::weak_ptr<Session>& weak) {
    auto session = weak.lock();
    return !session || session->Closed();
  });
  if (server.sessions.size() < std::max<std::size_t>(server.settings.maxConnections, 1)) return;
  auto idlest = server.sessions.end();
  auto idlestBusy = server.sessions.end();
  for (auto it = server.sessions.begin(); it != server.sessions.end(); ++it) {
    const auto session = it->lock();
    auto& best = session->Busy() ? idlestBusy : idlest;
    if (best == server.sessions.end() || session->LastActive() < best->lock()->LastActive()) {
      best = it;
    }
  }
  if (idlest == server.sessions.end()) idlest = idlestBusy;
  idlest->lock()->Close();
  server.sessions.erase(idlest);
}

void OnAccept(Server& server, beast::error_code ec, tcp::socket socket) {
  if (ec == asio::error::operation_aborted || !server.acceptor.is_open()) return;
  if (ec) {
    PauseAccepting(server, ec);
    return;
  }
  server.acceptBackoff = std::chrono::milliseconds(0);
  MakeRoom(server);
  auto session = std::make_shared<Session>(std::move(socket), server);
  server.sessions.push_back(session);
  session->ReadRequest();
  Accept(server);
}

void Accept(Server& server) {
  server.acceptor.async_accept(server.ioc, [&server](beast::error_code ec, tcp::socket socket) {
    OnAccept(server, ec, std::move(socket));
  });
}

// Stops listening, drops idle connections and lets the others finish their request.
void BeginShutdown(Server& server) {
  server.draining = true;
  beast::error_code ignored;
  server.acceptor.close(ignored);
  server.acceptRetry.cancel();
  for (const auto& weak : server.sessions) {
    if (auto session = weak.lock(); session && session->Idle()) session->Cancel();
  }
}

errors::Error ListenError(const ServerSettings& settings, const char* step,
                          const beast::error_code& ec) {
  return errors::Errorf("listen tcp %s:%s: %s: %s", settings.host.c_str(), settings.port.c_str(),
                        step, ec.message().c_str());
}

// Binds and listens: every interface (IPv6 and IPv4 together where the host has IPv6) when no host
// is given.
errors::Result<void> Listen(Server& server) {
  const ServerSettings& settings = server.settings;
  unsigned short port = 0;
  const char* end = settings.port.data() + settings.port.size();
  if (auto [ptr, err] = std::from_chars(settings.port.data(), end, port);
      settings.port.empty() || err != std::errc() || ptr != end) {
    return errors::Errorf("listen tcp %s:%s: unknown port", settings.host.c_str(),
                          settings.port.c_str());
  }
  beast::error_code ec;
  tcp::endpoint endpoint;
  if (settings.host.empty()) {
    endpoint = tcp::endpoint(tcp::v6(), port);
    server.acceptor.open(endpoint.protocol(), ec);
    if (!ec) server.acceptor.set_option(asio::ip::v6_only(false), ec);
    if (ec) {
      beast::error_code ignored;
      server.acceptor.close(ignored);
      ec = {};
      endpoint = tcp::endpoint(tcp::v4(), port);
      server.acceptor.open(endpoint.protocol(), ec);
    }
  } else {
    auto address = asio::ip::make_address(settings.host, ec);
    if (ec) return ListenError(settings, "address", ec);
    endpoint = tcp::endpoint(address, port);
    server.acceptor.open(endpoint.protocol(), ec);
  }
  if (ec) return ListenError(settings, "socket", ec);
  server.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (ec) return ListenError(settings, "setsockopt", ec);
  server.acceptor.bind(endpoint, ec);
  if (ec) return ListenError(settings, "bind", ec);
  server.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return ListenError(settings, "listen", ec);
  return {};
}

}  // namespace

errors::Result<void> Serve(std::stop_token stop, const Router& router,
                           const ServerSettings& settings) {
  try {
    asio::io_context ioc(1);
    Server server(ioc, router, settings);
    // Declared after the I/O context and the server, so it is gone before they are; it runs on the
    // task that asks for the stop, and posting is safe from any task.
    const std::stop_callback onStop(
        stop, [&ioc, &server] { asio::post(ioc, [&server] { BeginShutdown(server); }); });
    if (auto listening = Listen(server); !listening) return listening;
    if (settings.onListening) settings.onListening(server.acceptor.local_endpoint().port());
    Accept(server);
    for (;;) {
      try {
        ioc.run();
        return {};
      } catch (const std::exception& e) {
        // Only the connection whose handler threw is lost; the others and the listener go on.
        logging::Root().WithField("error", e.what()).Error("Health check request failed.");
      }
    }
  } catch (const std::exception& e) {
    return errors::Errorf("health server: %s", e.what());
  }
}

}  // namespace position::health
