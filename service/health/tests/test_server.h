// What the health server tests share: a raw TCP client, so the exact bytes of each answer can be
// checked, and a fixture that runs the server on 127.0.0.1 with a free port and stops it through
// a stop request.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <string_view>
#include <utility>

#include "service/health/health.h"
#include "shared/fdio/write_all.h"

namespace position::health {

// A client connection to the server; closes itself.
class RawClient {
 public:
  explicit RawClient(unsigned short port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connected() const { return connected_; }

  bool Send(std::string_view data) { return fdio::SendAll(fd_, data).has_value(); }

  // True when the server has closed the connection (end of stream or reset); whatever came
  // before the close is appended to `received`. Waits at most `wait`.
  bool ClosedWithin(std::chrono::milliseconds wait, std::string& received) {
    return ReadUntil(wait, received, {});
  }

  // Reads until the peer closes or `deadline` passes; returns what came and whether it closed.
  std::pair<std::string, bool> ReadAll(
      std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
    std::string out;
    const bool closed = ClosedWithin(deadline, out);
    return {out, closed};
  }

  // Reads until what came ends with `tail`, the peer closes or the deadline passes.
  std::string ReadUntil(std::string_view tail,
                        std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
    std::string out;
    (void)ReadUntil(deadline, out, tail);
    return out;
  }

 private:
  // Reads into `out` until the peer closes (true), `out` ends with a non-empty `tail`, or `wait`
  // passes (false).
  bool ReadUntil(std::chrono::milliseconds wait, std::string& out, std::string_view tail) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (tail.empty() || !out.ends_with(tail)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left <= std::chrono::milliseconds::zero()) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return true;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return false;
  }

  int fd_ = -1;
  bool connected_ = false;
};

// The server on 127.0.0.1 with a free port, stopped through a stop request.
class ServerTest : public ::testing::Test {
 protected:
  void Start(ServerSettings settings = {}) {
    settings.host = "127.0.0.1";
    settings.port = "0";
    std::promise<unsigned short> bound;
    auto boundPort = bound.get_future();
    settings.onListening = [&bound](unsigned short p) { bound.set_value(p); };
    settings_ = std::move(settings);
    server_ = std::async(std::launch::async,
                         [this] { return Serve(stop_.get_token(), router_, settings_); });
    ASSERT_EQ(boundPort.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    port_ = boundPort.get();
  }

  void TearDown() override {
    if (server_.valid()) {
      stop_.request_stop();
      ASSERT_EQ(server_.wait_for(std::chrono::seconds(20)), std::future_status::ready);
      auto served = server_.get();
      EXPECT_TRUE(served.has_value()) << served.error().Text();
    }
  }

  std::stop_source stop_;
  Router router_ = RestServer();
  ServerSettings settings_;
  std::future<errors::Result<void>> server_;
  unsigned short port_ = 0;
};

}  // namespace position::health
