// A UDP relay on 127.0.0.1 between an SNMP client and a real agent, for agents that misbehave:
// it can drop requests, hold answers back and change them on the way.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace position::easysnmp {

class UdpRelay {
 public:
  struct Hooks {
    // Whether the n-th request (counting from 1) goes on to the agent.
    std::function<bool(int n)> forward = [](int) { return true; };
    // How long after the first request an answer may go back at the earliest.
    std::chrono::milliseconds holdAnswersUntil{0};
    // Changes an answer in place.
    std::function<void(std::string& datagram)> rewrite = [](std::string&) {};
  };

  UdpRelay(std::uint16_t agentPort, Hooks hooks) : hooks_(std::move(hooks)) {
    front_ = BoundSocket();
    back_ = BoundSocket();
    sockaddr_in agent = Loopback(agentPort);
    ::connect(back_, reinterpret_cast<sockaddr*>(&agent), sizeof agent);
    relay_ = std::jthread([this](std::stop_token stop) { Relay(stop); });
  }
  ~UdpRelay() {
    relay_.request_stop();
    relay_.join();
    ::close(front_);
    ::close(back_);
  }
  UdpRelay(const UdpRelay&) = delete;
  UdpRelay& operator=(const UdpRelay&) = delete;

  std::uint16_t Port() const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(front_, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
  }
  int Requests() const { return requests_; }

 private:
  static sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
  }
  static int BoundSocket() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr = Loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    return fd;
  }

  void Relay(const std::stop_token& stop) {
    char buf[65536];
    while (!stop.stop_requested()) {
      pollfd fds[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
      if (::poll(fds, 2, 10) <= 0) continue;
      if (fds[0].revents & POLLIN) TakeRequest();
      if (fds[1].revents & POLLIN) {
        const ssize_t n = ::recv(back_, buf, sizeof buf, 0);
        // Requests that come while the answer is held back are still taken and counted, so a
        // test sees them all once the answer is in.
        const auto due = firstRequest_ + hooks_.holdAnswersUntil;
        while (!stop.stop_requested() && std::chrono::steady_clock::now() < due) {
          pollfd front{front_, POLLIN, 0};
          if (::poll(&front, 1, 5) > 0) TakeRequest();
        }
        if (n > 0) {
          std::string answer(buf, static_cast<std::size_t>(n));
          hooks_.rewrite(answer);
          ::sendto(front_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&client_),
                   clientLen_);
        }
      }
    }
  }

  // Reads one request from the client, counts it and forwards it when the hooks say so.
  void TakeRequest() {
    char buf[65536];
    clientLen_ = sizeof client_;
    const ssize_t n =
        ::recvfrom(front_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&client_), &clientLen_);
    if (n <= 0) return;
    const int count = ++requests_;
    if (count == 1) firstRequest_ = std::chrono::steady_clock::now();
    if (hooks_.forward(count)) ::send(back_, buf, static_cast<std::size_t>(n), 0);
  }

  Hooks hooks_;
  int front_ = -1;
  int back_ = -1;
  std::atomic<int> requests_ = 0;
  // Used by the relay thread only.
  sockaddr_in client_{};
  socklen_t clientLen_ = sizeof client_;
  std::chrono::steady_clock::time_point firstRequest_;
  std::jthread relay_;
};

// Sets the error status of an SNMP v2c response datagram (BER: a sequence of version, community
// and the response PDU, whose second field is the error status). False when it is not one.
inline bool SetErrorStatus(std::string& datagram, unsigned char status) {
  std::size_t i = 0;
  // Skips a tag and its length; with `into`, stays at the start of the value.
  auto skip = [&](bool into) {
    if (i + 2 > datagram.size()) return false;
    ++i;  // tag
    std::size_t len = static_cast<unsigned char>(datagram[i++]);
    if (len & 0x80) {
      const std::size_t bytes = len & 0x7f;
      len = 0;
      for (std::size_t k = 0; k < bytes && i < datagram.size(); ++k) {
        len = (len << 8) | static_cast<unsigned char>(datagram[i++]);
      }
    }
    if (!into) i += len;
    return i <= datagram.size();
  };
  // message sequence, version, community, response PDU, request-id
  if (!skip(true) || !skip(false) || !skip(false) || !skip(true) || !skip(false)) return false;
  // error-status: INTEGER of length 1
  if (i + 3 > datagram.size() || datagram[i] != 0x02 || datagram[i + 1] != 0x01) return false;
  datagram[i + 2] = static_cast<char>(status);
  return true;
}

}  // namespace position::easysnmp
