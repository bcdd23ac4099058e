#include "shared/itclient/tests/tls_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "testsupport/tempdir/temp_dir.h"

namespace position::itclient::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct TlsServer::State {
  tempdir::TempDir dir{"itclient-tls"};  // the certificate and its key
  std::string cert;
  asio::io_context ioc;
  asio::ssl::context tls{asio::ssl::context::tls_server};
  tcp::acceptor acceptor{ioc};
  std::uint16_t port = 0;
  std::atomic<std::size_t> requests{0};
  std::thread thread;

  // One connection at a time, served to its end: enough for a client that sends one by one.
  void Serve(tcp::socket socket) {
    beast::ssl_stream<tcp::socket> stream(std::move(socket), tls);
    beast::error_code ec;
    stream.handshake(asio::ssl::stream_base::server, ec);
    if (ec) return;
    beast::flat_buffer buffer;
    for (;;) {
      http::request<http::string_body> req;
      http::read(stream, buffer, req, ec);
      if (ec) return;
      ++requests;
      http::response<http::empty_body> res{http::status::no_content, 11};
      res.keep_alive(req.keep_alive());
      http::write(stream, res, ec);
      if (ec || !res.keep_alive()) return;
    }
  }

  void Accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;
      Serve(std::move(socket));
      Accept();
    });
  }
};

TlsServer::TlsServer(const std::string& hostName) : state_(std::make_shared<State>()) {
  State& s = *state_;
  s.cert = s.dir / "server.crt";
  const std::string key = s.dir / "server.key";
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
      "-subj /CN=" +
      hostName + " -addext subjectAltName=DNS:" + hostName + " -keyout " + key + " -out " + s.cert +
      " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("tls server: openssl failed");
  s.tls.use_certificate_chain_file(s.cert);
  s.tls.use_private_key_file(key, asio::ssl::context::pem);

  const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), 0);
  s.acceptor.open(at.protocol());
  s.acceptor.bind(at);
  s.acceptor.listen();
  s.port = s.acceptor.local_endpoint().port();
  s.Accept();
  s.thread = std::thread([&s] { s.ioc.run(); });
}

TlsServer::~TlsServer() {
  State& s = *state_;
  // A connection still being served ends when its client goes: clients go before their server.
  s.ioc.stop();
  s.thread.join();
}

const std::string& TlsServer::CertificateFile() const { return state_->cert; }
std::uint16_t TlsServer::Port() const { return state_->port; }
std::string TlsServer::Url(std::string_view path) const {
  return "https://localhost:" + std::to_string(state_->port) + std::string(path);
}
std::size_t TlsServer::Requests() const { return state_->requests; }

}  // namespace position::itclient::testing
