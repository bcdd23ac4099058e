#include "shared/itclient/tests/raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace position::itclient::testing {
namespace {

// Waits up to 50 ms for `fd` to be readable (or writable).
bool Ready(int fd, short events) {
  pollfd p{fd, events, 0};
  return ::poll(&p, 1, 50) > 0;
}

std::size_t ContentLength(const std::string& head) {
  std::string lower = head;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t at = lower.find("\r\ncontent-length:");
  return at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 17, nullptr, 10);
}

}  // namespace

RawServer::RawServer(std::string answer, After after)
    : RawServer(std::move(answer), after, Options{}) {}

RawServer::RawServer(std::string answer, After after, Options options)
    : answer_(std::move(answer)), after_(after), options_(std::move(options)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("raw server: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] {
    while (!stop_) {
      if (!Ready(listener_, POLLIN)) continue;
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      ++connections_;
      handlers_.emplace_back([this, fd] { Serve(fd); });
    }
  });
}

RawServer::~RawServer() {
  stop_ = true;
  acceptor_.join();
  for (auto& h : handlers_) h.join();
  ::close(listener_);
}

bool RawServer::Wait(std::chrono::milliseconds span) const {
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) {
    if (stop_) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !stop_;
}

std::string RawServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void RawServer::Serve(int fd) {
  std::string in;
  char buf[4096];
  int served = 0;
  while (!stop_) {
    const std::size_t headEnd = in.find("\r\n\r\n");
    if (headEnd != std::string::npos &&
        in.size() >= headEnd + 4 + ContentLength(in.substr(0, headEnd + 2))) {
      in.erase(0, headEnd + 4 + ContentLength(in.substr(0, headEnd + 2)));
      if (after_ == After::KeepOnce && ++served > 1) break;
      ++requests_;
      if (!Wait(options_.delay)) break;
      ::send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
      if (after_ == After::Close) break;
      if (after_ == After::Reset) {
        const linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        break;
      }
      if (after_ == After::Late) {
        if (!Wait(options_.pause)) break;
        ::send(fd, options_.more.data(), options_.more.size(), MSG_NOSIGNAL);
        continue;
      }
      if (after_ == After::Endless) {
        const std::string chunk =
            options_.more.empty() ? std::string(16 * 1024, 'x') : options_.more;
        while (!stop_) {
          if (!Ready(fd, POLLOUT)) continue;
          const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
          if (n <= 0) break;
          bodyBytes_ += static_cast<std::size_t>(n);
        }
        break;
      }
      continue;
    }
    if (!Ready(fd, POLLIN)) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
}

}  // namespace position::itclient::testing
