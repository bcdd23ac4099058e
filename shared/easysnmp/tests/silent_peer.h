// A UDP socket on 127.0.0.1 that reads every datagram and answers none: an agent that has gone
// quiet. It notes when each request arrived.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace position::easysnmp {

class SilentPeer {
 public:
  using Clock = std::chrono::steady_clock;

  // Binds to port 0 on loopback so the kernel picks a free port, which getsockname then reads
  // back. The reader thread starts last, so port_ is set before it runs.
  SilentPeer() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    reader_ = std::jthread([this](std::stop_token stop) { Read(stop); });
  }
  // The thread is stopped and joined before the socket is closed, so the reader never polls a
  // closed descriptor.
  ~SilentPeer() {
    reader_.request_stop();
    reader_.join();
    ::close(fd_);
  }

  std::uint16_t Port() const { return port_; }
  // Returns a copy made under the lock, so the caller can read it while the reader keeps
  // appending.
  std::vector<Clock::time_point> Arrivals() const {
    std::lock_guard lock(mutex_);
    return arrivals_;
  }

 private:
  void Read(const std::stop_token& stop) {
    char buf[2048];
    while (!stop.stop_requested()) {
      pollfd p{fd_, POLLIN, 0};
      // The 20 ms poll bound is how soon a stop request is noticed. A timeout or an error just
      // loops again.
      if (::poll(&p, 1, 20) <= 0) continue;
      // The time is taken after recv, so it trails the real arrival by the poll and scheduling
      // delay.
      if (::recv(fd_, buf, sizeof buf, 0) >= 0) {
        std::lock_guard lock(mutex_);
        arrivals_.push_back(Clock::now());
      }
    }
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<Clock::time_point> arrivals_;  // guarded by mutex_
  std::jthread reader_;
};

}  // namespace position::easysnmp
