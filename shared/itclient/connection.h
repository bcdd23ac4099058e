// One HTTP/1.1 connection kept alive between exchanges: to the server itself or to a proxy, plain
// or TLS (peer certificate checked against the default trust store and the host name), through a
// CONNECT tunnel when a proxy carries https. All I/O runs on the calling thread and ends by the
// exchange's deadline at the latest. The answer's head decides; its body is read only as far as it
// has already arrived, up to a cap, and thrown away. Every read has a limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shared/errors/result.h"

namespace position::itclient {

// Where the TCP connection goes and what runs over it.
struct Endpoint {
  std::string host;  // the TCP peer: the server or the proxy; an IPv6 literal without brackets
  std::uint16_t port = 0;
  bool viaProxy = false;           // the TCP peer is a proxy
  bool tls = false;                // TLS with the server named by serverName
  std::string serverName;          // the host the certificate must name (also sent as SNI)
  std::string tunnel;              // "host:port" to CONNECT to through the proxy; empty for none
  std::string proxyAuthorization;  // the Proxy-Authorization value for the CONNECT; empty: none

  // Equal keys can share a connection.
  std::string Key() const;
  // "host:port" for errors, brackets around an IPv6 literal.
  std::string Peer() const;
};

struct Deadline {
  std::chrono::steady_clock::time_point at;
  std::chrono::milliseconds total;  // the whole time-out, for error texts
};

struct RawResponse {
  unsigned code = 0;
  std::string reason;                   // as the server sent it
  std::optional<std::string> location;  // the Location header, when there is one
};

// The most of a response body that is read; a longer body, or one still on its way, ends the
// connection after the status.
inline constexpr std::size_t kBodyCap = 64 * 1024;

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends `request` (head and body, ready for the wire) to `to` and reads the answer. A connection
  // already open to the same endpoint is used again; when it turns out closed by the peer before
  // any byte of the answer came, the request goes once more over a new connection.
  errors::Result<RawResponse> RoundTrip(const Endpoint& to, std::string_view request,
                                        const Deadline& deadline);

  // Opens a connection to `to` (name lookup, TCP, proxy tunnel, TLS handshake with the certificate
  // check) and sends nothing: for a commissioning check. The connection is kept like one that
  // carried a request.
  errors::Result<void> Connect(const Endpoint& to, const Deadline& deadline);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace position::itclient
