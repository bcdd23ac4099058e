// A local HTTPS server for the client tests: a certificate for one host name ("localhost" unless
// given) made with the openssl command-line tool when the server starts, and a Boost.Beast server
// on 127.0.0.1 that answers every request with 204 and counts the requests that got through the
// handshake.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace position::itclient::testing {

class TlsServer {
 public:
  explicit TlsServer(const std::string& hostName = "localhost");
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  // The certificate (PEM) the server shows; trusting it means pointing SSL_CERT_FILE at it.
  const std::string& CertificateFile() const;
  std::uint16_t Port() const;
  // "https://localhost:<port>" followed by `path`.
  std::string Url(std::string_view path) const;
  std::size_t Requests() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace position::itclient::testing
