// Plain TCP for the antenna clients: resolving host:port to one address, connecting, and reading
// with a time limit. Every wait also ends when the caller's stop token fires.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>

#include "shared/errors/result.h"

namespace position::ccutcpclient {

struct TcpAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  // ip:port, or [ip]:port for IPv6.
  std::string Text() const;
};

// Resolves "host:port" (an empty host is the local system) to one address, IPv4 preferred.
// Errors: "address <a>: missing port in address", "lookup <host>: <resolver message>".
errors::Result<TcpAddress> ResolveTcpAddress(const std::string& hostPort);

class TcpConnection {
 public:
  // Connects with the operating system's own time-out. Error: "dial tcp <addr>: connect: <cause>".
  static errors::Result<std::unique_ptr<TcpConnection>> Connect(const TcpAddress& addr,
                                                                std::stop_token stop);
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Reads what has arrived, up to `size` bytes, waiting at most `timeout` for at least one byte.
  // Errors: "EOF" when the peer closed the stream (kind kEndOfStream), "read tcp <local>-><remote>:
  // i/o timeout" when the time ran out (kDeadlineExceeded), "read tcp <local>-><remote>: <cause>"
  // otherwise, "stopped" on a stop (kStopped).
  errors::Result<std::size_t> Read(char* buffer, std::size_t size,
                                   std::chrono::nanoseconds timeout);

  // Read calls made on this connection (for the reader's figures).
  std::uint64_t ReadCallCount() const { return readCalls_; }

 private:
  struct Waker;
  TcpConnection(int fd, std::unique_ptr<Waker> waker);
  // Names the ends for error texts and makes reads blocking; false with errno on failure.
  bool Connected();
  bool SetReceiveTimeout(std::chrono::nanoseconds timeout);

  int fd_;
  std::string readContext_;  // "read tcp <local>-><remote>", taken once connected
  std::unique_ptr<Waker> waker_;
  std::uint64_t readCalls_ = 0;
  std::chrono::nanoseconds receiveTimeout_{-1};  // the limit the socket has, none set yet
};

}  // namespace position::ccutcpclient
