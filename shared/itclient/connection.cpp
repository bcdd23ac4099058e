#include "shared/itclient/connection.h"

#include <openssl/ssl.h>
#include <poll.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <optional>
#include <variant>

#include "shared/stringutil/sprintf.h"

namespace position::itclient {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using ErrorCode = beast::error_code;

constexpr std::size_t kHeaderLimit = 64 * 1024;
// The most the receive buffer holds: a head at its limit and the bytes that came with it. Lines
// the parser must see whole (chunk sizes with their extensions, trailers) cannot grow past it.
constexpr std::size_t kReadLimit = kHeaderLimit + 16 * 1024;

// A response body that is counted against the body limit and dropped: only the status matters.
struct DiscardedBody {
  struct value_type {};
  struct reader {
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type&) {}
    void init(const boost::optional<std::uint64_t>&, ErrorCode& ec) { ec = {}; }
    template <class Buffers>
    std::size_t put(const Buffers& buffers, ErrorCode& ec) {
      ec = {};
      return beast::buffer_bytes(buffers);
    }
    void finish(ErrorCode& ec) { ec = {}; }
  };
};

// Runs the context on this thread until the operation `start` began has completed. Stream
// operations end by their stream's expiry, so this never outlasts the deadline.
template <class Start>
ErrorCode Run(asio::io_context& ioc, Start start) {
  bool done = false;
  ErrorCode result = asio::error::operation_aborted;
  start([&](ErrorCode ec, auto&&...) {
    result = ec;
    done = true;
  });
  ioc.restart();
  while (!done && ioc.run_one() > 0) {
  }
  return result;
}

std::string WithPort(const std::string& host, std::uint16_t port) {
  const std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return h + ":" + std::to_string(port);
}

// What failed, where and why, such as "dial tcp 127.0.0.1:8080: Connection refused".
errors::Error Failure(std::string_view step, const std::string& peer, const ErrorCode& ec,
                      const Deadline& deadline) {
  const std::string why = ec == beast::error::timeout || ec == asio::error::timed_out
                              ? stringutil::Sprintf("timed out after %lld ms",
                                                    static_cast<long long>(deadline.total.count()))
                              : ec.message();
  return errors::Error(stringutil::Sprintf("%.*s %s: %s", static_cast<int>(step.size()),
                                           step.data(), peer.c_str(), why.c_str()),
                       errors::Kind::kUnavailable,
                       ec.category().name() + std::string(":") + std::to_string(ec.value()));
}

// A step that failed on an open connection, and whether the peer had closed it before sending
// anything, in which case the request may go again on a new connection.
struct ExchangeFailure {
  errors::Error error;
  bool closedBeforeAnswer = false;
};

}  // namespace

std::string Endpoint::Key() const {
  return (tls ? "tls|" : "tcp|") + WithPort(host, port) + "|" + serverName + "|" + tunnel + "|" +
         proxyAuthorization;
}

std::string Endpoint::Peer() const { return WithPort(host, port); }

struct Connection::Impl {
  asio::io_context ioc;
  std::optional<asio::ssl::context> tlsContext;  // made on first use: loading the trust store
                                                 // costs memory an http-only service never needs
  std::optional<beast::tcp_stream> plain;
  std::optional<beast::ssl_stream<beast::tcp_stream>> secure;
  std::string key;  // of the open connection
  beast::flat_buffer buffer{kReadLimit};

  // The trust store, loaded on the first https request.
  errors::Result<void> LoadTrust(const Endpoint& to) {
    if (!to.tls || tlsContext) return {};
    tlsContext.emplace(asio::ssl::context::tls_client);
    ErrorCode ec;
    tlsContext->set_default_verify_paths(ec);
    if (ec) {
      tlsContext.reset();
      return errors::Error("cannot load the trusted certificates: " + ec.message(),
                           errors::Kind::kUnavailable, "tls");
    }
    return {};
  }

  bool IsOpen() const { return plain.has_value() || secure.has_value(); }

  void Close() {
    ErrorCode ignored;
    if (plain) plain->socket().close(ignored);
    if (secure) secure->next_layer().socket().close(ignored);
    plain.reset();
    secure.reset();
    key.clear();
    buffer.clear();
    buffer.shrink_to_fit();
  }

  beast::tcp_stream& Tcp() { return secure ? secure->next_layer() : *plain; }

  // Whether an idle connection has something to read: bytes no request asked for, or the peer's
  // close. Either way it cannot carry the next exchange.
  bool Stale() {
    if (buffer.size() > 0) return true;
    pollfd p{Tcp().socket().native_handle(), POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;
  }

  errors::Result<tcp::resolver::results_type> Resolve(const Endpoint& to, const Deadline& d);
  errors::Result<void> Open(const Endpoint& to, const Deadline& d);
  errors::Result<void> Tunnel(beast::tcp_stream& stream, const Endpoint& to, const Deadline& d);
  errors::Result<void> Handshake(const Endpoint& to, const Deadline& d);
  template <class Stream, class Parser>
  bool ReadArrivedBody(Stream& stream, Parser& parser);
  template <class Stream>
  std::variant<RawResponse, ExchangeFailure> Exchange(Stream& stream, const Endpoint& to,
                                                      std::string_view request, const Deadline& d);
  std::variant<RawResponse, ExchangeFailure> Exchange(const Endpoint& to, std::string_view request,
                                                      const Deadline& d) {
    return secure ? Exchange(*secure, to, request, d) : Exchange(*plain, to, request, d);
  }
};

errors::Result<tcp::resolver::results_type> Connection::Impl::Resolve(const Endpoint& to,
                                                                      const Deadline& d) {
  const std::string port = std::to_string(to.port);
  ErrorCode ec;
  const auto address = asio::ip::make_address(to.host, ec);
  if (!ec) {
    return tcp::resolver::results_type::create(tcp::endpoint(address, to.port), to.host, port);
  }

  // The lookup runs on the resolver's own thread and cannot be interrupted: at the deadline it is
  // left behind, and its late answer lands in state no one waits for any more.
  struct Lookup {
    bool done = false;
    ErrorCode ec;
    tcp::resolver::results_type results;
  };
  auto lookup = std::make_shared<Lookup>();
  tcp::resolver resolver(ioc);
  resolver.async_resolve(to.host, port, [lookup](ErrorCode e, tcp::resolver::results_type r) {
    lookup->ec = e;
    lookup->results = std::move(r);
    lookup->done = true;
  });
  ioc.restart();
  while (!lookup->done && ioc.run_one_until(d.at) > 0) {
  }
  if (!lookup->done) {
    resolver.cancel();
    return Failure("lookup", to.host, beast::error::timeout, d);
  }
  if (lookup->ec) return Failure("lookup", to.host, lookup->ec, d);
  return lookup->results;
}

errors::Result<void> Connection::Impl::Open(const Endpoint& to, const Deadline& d) {
  Close();
  auto endpoints = Resolve(to, d);
  if (!endpoints) return std::move(endpoints).error();
  beast::tcp_stream stream(ioc);
  stream.expires_at(d.at);
  ErrorCode ec = Run(ioc, [&](auto handler) { stream.async_connect(*endpoints, handler); });
  if (ec) return Failure("dial tcp", to.Peer(), ec, d);
  stream.socket().set_option(tcp::no_delay(true), ec);
  if (!to.tunnel.empty()) {
    if (auto t = Tunnel(stream, to, d); !t) return t;
  }
  if (!to.tls) {
    plain.emplace(std::move(stream));
  } else {
    secure.emplace(std::move(stream), *tlsContext);
    if (auto h = Handshake(to, d); !h) {
      Close();
      return h;
    }
  }
  key = to.Key();
  return {};
}

errors::Result<void> Connection::Impl::Tunnel(beast::tcp_stream& stream, const Endpoint& to,
                                              const Deadline& d) {
  std::string head = "CONNECT " + to.tunnel + " HTTP/1.1\r\nHost: " + to.tunnel + "\r\n";
  if (!to.proxyAuthorization.empty())
    head += "Proxy-Authorization: " + to.proxyAuthorization + "\r\n";
  head += "\r\n";
  stream.expires_at(d.at);
  ErrorCode ec =
      Run(ioc, [&](auto handler) { asio::async_write(stream, asio::buffer(head), handler); });
  if (ec) return Failure("proxy CONNECT via", to.Peer(), ec, d);
  http::response_parser<http::empty_body> parser;
  parser.skip(true);  // an answer to CONNECT has no body
  parser.header_limit(kHeaderLimit);
  beast::flat_buffer buf(kReadLimit);
  ec = Run(ioc, [&](auto handler) { http::async_read_header(stream, buf, parser, handler); });
  if (ec) return Failure("proxy CONNECT via", to.Peer(), ec, d);
  const unsigned code = parser.get().result_int();
  if (code < 200 || code > 299) {
    return errors::Error(stringutil::Sprintf("proxy CONNECT to %s via %s: status %u",
                                             to.tunnel.c_str(), to.Peer().c_str(), code),
                         errors::Kind::kUnavailable, "proxy");
  }
  return {};
}

errors::Result<void> Connection::Impl::Handshake(const Endpoint& to, const Deadline& d) {
  auto& s = *secure;
  ErrorCode ec;
  asio::ip::make_address(to.serverName, ec);
  if (ec) {
    // Host names only: SNI carries no addresses.
    SSL_set_tlsext_host_name(s.native_handle(), to.serverName.c_str());
  }
  s.set_verify_mode(asio::ssl::verify_peer);
  s.set_verify_callback(asio::ssl::host_name_verification(to.serverName));
  s.next_layer().expires_at(d.at);
  ec = Run(ioc, [&](auto handler) { s.async_handshake(asio::ssl::stream_base::client, handler); });
  if (ec) return Failure("TLS handshake with", WithPort(to.serverName, to.port), ec, d);
  return {};
}

template <class Stream>
std::variant<RawResponse, ExchangeFailure> Connection::Impl::Exchange(Stream& stream,
                                                                      const Endpoint& to,
                                                                      std::string_view request,
                                                                      const Deadline& d) {
  Tcp().expires_at(d.at);
  ErrorCode ec = Run(ioc, [&](auto handler) {
    asio::async_write(stream, asio::buffer(request.data(), request.size()), handler);
  });
  const bool peerGone = ec == asio::error::broken_pipe || ec == asio::error::connection_reset;
  if (ec) return ExchangeFailure{Failure("write to", to.Peer(), ec, d), peerGone};

  std::optional<http::response_parser<DiscardedBody>> parser;
  // Interim answers (100 Continue and the like) come before the real one. A 101 is final: nothing
  // asked to switch protocols, and what follows it is not HTTP. Reads that never wait never meet
  // the stream's timer, so a flood of interim answers is stopped here.
  for (;;) {
    if (std::chrono::steady_clock::now() >= d.at) {
      return ExchangeFailure{Failure("read from", to.Peer(), beast::error::timeout, d), false};
    }
    parser.emplace();
    parser->header_limit(kHeaderLimit);
    parser->body_limit(kBodyCap);
    ec = Run(ioc, [&](auto handler) { http::async_read_header(stream, buffer, *parser, handler); });
    const unsigned code = ec ? 0 : parser->get().result_int();
    if (ec || code >= 200 || code < 100 || code == 101) break;
  }
  // A declared length beyond the cap shows once the head is in: the status still counts.
  const bool capped = ec == http::error::body_limit && parser->is_header_done();
  if (ec && !capped) {
    const bool closed = !parser->got_some() &&
                        (ec == http::error::end_of_stream || ec == asio::error::eof ||
                         ec == asio::error::connection_reset || ec == asio::error::broken_pipe);
    return ExchangeFailure{Failure("read from", to.Peer(), ec, d), closed};
  }
  const auto& head = parser->get();
  RawResponse res;
  res.code = head.result_int();
  res.reason = std::string(head.reason());
  if (auto it = head.find(http::field::location); it != head.end()) {
    res.location = std::string(it->value());
  }
  // The head decides. A body that is late, cut short or without a length is not waited for; only
  // a whole one lets the connection carry the next exchange.
  const bool keep =
      !capped && res.code != 101 && head.keep_alive() && ReadArrivedBody(stream, *parser);
  // Bytes after the answer (a body a 204 may not have) would be read as the next answer.
  if (!keep || buffer.size() > 0) {
    Close();
  } else {
    buffer.shrink_to_fit();  // what a long head took is given back
  }
  return res;
}

// Reads the body as far as it has arrived, without waiting for more: the reads that complete at
// once run, and the first that would wait is cancelled. Whether the body came whole.
template <class Stream, class Parser>
bool Connection::Impl::ReadArrivedBody(Stream& stream, Parser& parser) {
  if (parser.is_done()) return true;
  bool done = false;
  ErrorCode result;
  http::async_read(stream, buffer, parser, [&](ErrorCode ec, std::size_t) {
    result = ec;
    done = true;
  });
  ioc.restart();
  ioc.poll();
  if (!done) {
    Tcp().cancel();
    ioc.restart();
    while (!done && ioc.run_one() > 0) {
    }
  }
  return done && !result;
}

Connection::Connection() : impl_(std::make_unique<Impl>()) {}
Connection::~Connection() = default;

errors::Result<RawResponse> Connection::RoundTrip(const Endpoint& to, std::string_view request,
                                                  const Deadline& deadline) {
  Impl& c = *impl_;
  if (auto loaded = c.LoadTrust(to); !loaded) return std::move(loaded).error();
  const bool reused = c.IsOpen() && c.key == to.Key() && !c.Stale();
  if (!reused) {
    if (auto opened = c.Open(to, deadline); !opened) {
      c.Close();
      return std::move(opened).error();
    }
  }
  auto outcome = c.Exchange(to, request, deadline);
  if (auto* failed = std::get_if<ExchangeFailure>(&outcome)) {
    c.Close();
    if (!reused || !failed->closedBeforeAnswer) return std::move(failed->error);
    if (auto opened = c.Open(to, deadline); !opened) {
      c.Close();
      return std::move(opened).error();
    }
    outcome = c.Exchange(to, request, deadline);
    if (auto* again = std::get_if<ExchangeFailure>(&outcome)) {
      c.Close();
      return std::move(again->error);
    }
  }
  return std::get<RawResponse>(std::move(outcome));
}

errors::Result<void> Connection::Connect(const Endpoint& to, const Deadline& deadline) {
  Impl& c = *impl_;
  if (auto loaded = c.LoadTrust(to); !loaded) return std::move(loaded).error();
  if (auto opened = c.Open(to, deadline); !opened) {
    c.Close();
    return std::move(opened).error();
  }
  return {};
}

}  // namespace position::itclient
