/*
 * Serves HTTP/1.1 on one io_context thread: the acceptor numbers each connection and starts a
 * Session, which reads one request at a time, asks State::Answer for the reply and writes it, then
 * reads again while keep-alive holds. Each async callback holds a shared pointer to its Session,
 * so a session lives only while one of its operations is pending and goes once Close leaves none.
 * The handler, the recorded requests and the connection count sit under one mutex, because tests
 * set and read them from their own thread while the server thread answers.
 */
#include "testsupport/httpserver/httpserver.h"

#include <strings.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <thread>

#include "shared/sync/cond_var.h"
#include "shared/sync/mutex.h"
#include "shared/sync/thread_annotations.h"

namespace position::httpserver {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

std::optional<std::string> Request::Header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    // Sizes are compared first because strncasecmp looks at only n.size() characters;
    // "Content-Type" then matches "content-type".
    if (n.size() == name.size() && ::strncasecmp(n.data(), name.data(), n.size()) == 0) return v;
  }
  return std::nullopt;
}

Response Status(unsigned status, std::string body) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

Response Redirect(unsigned status, std::string location) {
  Response r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

Response Stall(std::chrono::milliseconds delay, unsigned status) {
  Response r;
  r.status = status;
  r.delay = delay;
  return r;
}

struct Server::State {
  asio::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  std::thread thread;

  mutable syncutil::Mutex requestsMutex;
  mutable syncutil::CondVar changed;
  Handler handler GUARDED_BY(requestsMutex);
  std::vector<Request> requests GUARDED_BY(requestsMutex);
  std::size_t connections GUARDED_BY(requestsMutex) = 0;

  void Accept();
  Response Answer(Request req);
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Server::State& state, std::size_t number)
      : stream_(std::move(socket)),
        timer_(stream_.get_executor()),
        state_(state),
        number_(number) {}

  void Read() {
    // A fresh parser serves each request; bodies up to 64 MiB are accepted, and a larger one fails
    // the read and closes the connection.
    parser_.emplace();
    parser_->body_limit(64 * 1024 * 1024);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       // A read error, the peer closing included, ends the session.
                       if (ec) return self->Close();
                       self->Handle();
                     });
  }

 private:
  void Handle() {
    const auto& msg = parser_->get();
    Request req;
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    for (const auto& f : msg) req.headers.emplace_back(f.name_string(), f.value());
    req.body = msg.body();
    req.connection = number_;
    keepAlive_ = msg.keep_alive();
    const bool head = msg.method() == http::verb::head;

    // The handler runs on the server thread, so a slow handler holds back every other connection,
    // unlike a delay, which waits on a timer.
    Response answer = state_.Answer(std::move(req));

    res_ = {};
    res_.version(11);
    res_.result(answer.status);
    if (!answer.reason.empty()) res_.reason(answer.reason);
    for (auto& [n, v] : answer.headers) res_.insert(n, v);
    res_.body() = std::move(answer.body);
    res_.keep_alive(keepAlive_);
    // Content-Length is set only for statuses that may carry a body; 1xx, 204 and 304 go out
    // without it.
    if (answer.status != 204 && answer.status != 304 && answer.status >= 200) {
      res_.prepare_payload();
    }
    // For HEAD the length is computed from the full body first and the body is then dropped, so
    // the header gives the size a GET would get while nothing follows it.
    if (head) res_.body().clear();

    if (answer.delay > std::chrono::milliseconds::zero()) {
      // If the timer wait is cancelled, the connection is closed without an answer.
      timer_.expires_after(answer.delay);
      timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (ec) return self->Close();
        self->Write();
      });
    } else {
      Write();
    }
  }

  void Write() {
    http::async_write(stream_, res_,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        // Without keep-alive the connection closes after the answer; otherwise the
                        // same session reads the next request.
                        if (ec || !self->keepAlive_) return self->Close();
                        self->Read();
                      });
  }

  void Close() {
    // Errors from shutdown and close land in ec and are ignored, since the socket may already be
    // shut.
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
  }

  beast::tcp_stream stream_;
  asio::steady_timer timer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> res_;
  Server::State& state_;
  std::size_t number_;
  bool keepAlive_ = true;
};

}  // namespace

void Server::State::Accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec) return;  // closed: the server is stopping
    std::size_t number;
    {
      syncutil::MutexLock lock(requestsMutex);
      // Numbers start at 1 and grow by one per accepted connection.
      number = ++connections;
    }
    std::make_shared<Session>(std::move(socket), *this, number)->Read();
    // The next accept is armed only after this session has started, so one accept is pending at a
    // time.
    Accept();
  });
}

Response Server::State::Answer(Request req) {
  Handler h;
  {
    syncutil::MutexLock lock(requestsMutex);
    // The handler is copied under the lock and called without it, so it may call back into the
    // Server and SetHandler never waits on a running handler.
    h = handler;
  }
  // With no handler the answer is a default Response: 200 with an empty body.
  Response answer = h ? h(req) : Response{};
  {
    syncutil::MutexLock lock(requestsMutex);
    // The request is recorded only after the handler answered, so when WaitForRequests sees it,
    // its answer has been made, though perhaps not written yet.
    requests.push_back(std::move(req));
  }
  changed.NotifyAll();
  return answer;
}

Server::Server(Handler handler) : state_(std::make_shared<State>()) {
  state_->handler = std::move(handler);
  const tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  state_->acceptor.open(ep.protocol());
  state_->acceptor.set_option(asio::socket_base::reuse_address(true));
  state_->acceptor.bind(ep);
  state_->acceptor.listen();
  // The first accept is queued before the thread starts, so ioc.run() has work and does not return
  // at once.
  state_->Accept();
  // The raw State pointer stays valid because state_ is held until the destructor has joined this
  // thread.
  state_->thread = std::thread([s = state_.get()] { s->ioc.run(); });
}

Server::~Server() {
  // stop() makes run() return with pending reads, writes and timers left unrun, so the join does
  // not wait for delayed answers.
  state_->ioc.stop();
  state_->thread.join();
}

void Server::SetHandler(Handler handler) {
  syncutil::MutexLock lock(state_->requestsMutex);
  state_->handler = std::move(handler);
}

std::uint16_t Server::Port() const { return state_->acceptor.local_endpoint().port(); }

std::string Server::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(Port()) + std::string(path);
}

std::vector<Request> Server::Requests() const {
  syncutil::MutexLock lock(state_->requestsMutex);
  return state_->requests;
}

std::size_t Server::RequestCount() const {
  syncutil::MutexLock lock(state_->requestsMutex);
  return state_->requests.size();
}

std::size_t Server::ConnectionCount() const {
  syncutil::MutexLock lock(state_->requestsMutex);
  return state_->connections;
}

bool Server::WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
  syncutil::MutexLock lock(state_->requestsMutex);
  return state_->changed.WaitFor(
      state_->requestsMutex, timeout,
      [&]() REQUIRES(state_->requestsMutex) { return state_->requests.size() >= n; });
}

void Server::ClearRequests() {
  syncutil::MutexLock lock(state_->requestsMutex);
  state_->requests.clear();
}

std::uint16_t ClosedPort() {
  asio::io_context ioc;
  tcp::acceptor a(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();  // closed again when `a` goes
}

}  // namespace position::httpserver
