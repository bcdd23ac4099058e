// A loopback proxy for https through CONNECT: it records each CONNECT head, opens the tunnel to
// 127.0.0.1 on the port asked for (whatever the host name), answers 200 and relays bytes both
// ways until one side closes. One tunnel at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace position::itclient::testing {

class ConnectProxy {
 public:
  ConnectProxy();
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  std::uint16_t Port() const { return port_; }
  // The request heads received, each up to its blank line.
  std::vector<std::string> Heads() const;

 private:
  void Tunnel(int client);

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex headsMutex_;
  std::vector<std::string> heads_;
  std::thread thread_;
};

}  // namespace position::itclient::testing
