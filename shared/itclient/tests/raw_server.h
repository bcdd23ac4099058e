// A loopback TCP server for the client tests that need a peer misbehaving below HTTP: it answers
// every request with a fixed text (optionally after a pause) and then keeps the connection, closes
// it, sends a filler without end until the client goes away, keeps it for one request only and
// closes it on the second without answering, resets it, or sends the rest of the answer late.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace position::itclient::testing {

class RawServer {
 public:
  enum class After {
    Keep,
    Close,
    Endless,  // `more` (16 KiB of 'x' when empty) again and again
    KeepOnce,
    Reset,  // an RST instead of an orderly close
    Late,   // `more` after `pause`, then the connection is kept
  };

  struct Options {
    std::chrono::milliseconds delay{0};  // before the answer
    std::string more;
    std::chrono::milliseconds pause{0};
  };

  RawServer(std::string answer, After after);
  RawServer(std::string answer, After after, Options options);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::uint16_t Port() const { return port_; }
  std::string Url(std::string_view path) const;
  std::size_t Connections() const { return connections_; }
  std::size_t Requests() const { return requests_; }
  // Body bytes sent by the Endless mode, over all connections.
  std::size_t BodyBytesSent() const { return bodyBytes_; }

 private:
  void Serve(int fd);
  // Sleeps for `span` unless the server stops first; false when it did.
  bool Wait(std::chrono::milliseconds span) const;

  const std::string answer_;
  const After after_;
  const Options options_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> connections_{0};
  std::atomic<std::size_t> requests_{0};
  std::atomic<std::size_t> bodyBytes_{0};
  std::vector<std::thread> handlers_;  // touched by the accepting thread only, joined after it
  std::thread acceptor_;
};

}  // namespace position::itclient::testing
