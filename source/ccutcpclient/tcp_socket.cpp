#include "source/ccutcpclient/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include "shared/stringutil/sprintf.h"

namespace position::ccutcpclient {

// Ends the waits of a connection when the stop token fires: an eventfd wakes the poll of a
// connect, and shutting the socket down ends a blocking read (it then returns end of stream).
struct TcpConnection::Waker {
  Waker(std::stop_token stop, int socketFd)
      : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), socket(socketFd) {
    callback.emplace(std::move(stop), std::function<void()>([this] { Wake(); }));
  }
  ~Waker() {
    callback.reset();  // waits for a running callback before the descriptor goes
    if (fd >= 0) ::close(fd);
  }
  void Wake() {
    stopped.store(true);
    const std::uint64_t one = 1;
    if (fd >= 0) {
      [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
    }
    ::shutdown(socket, SHUT_RDWR);
  }
  int fd;
  int socket;  // owned by the connection, which destroys this waker before it closes the socket
  std::atomic<bool> stopped{false};
  std::optional<std::stop_callback<std::function<void()>>> callback;
};

namespace {

errors::Error StoppedError() { return errors::Error("stopped", errors::Kind::kStopped); }

std::string AddrString(const sockaddr* sa) {
  char ip[INET6_ADDRSTRLEN] = {};
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    ::inet_ntop(AF_INET, &in->sin_addr, ip, sizeof ip);
    return stringutil::Sprintf("%s:%u", ip, ntohs(in->sin_port));
  }
  if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, ip, sizeof ip);
    return stringutil::Sprintf("[%s]:%u", ip, ntohs(in6->sin6_port));
  }
  return "?";
}

std::string SocketName(int fd, bool peer) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len)
                      : ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  if (rc != 0) return "?";
  return AddrString(reinterpret_cast<const sockaddr*>(&ss));
}

// Waits until the connecting socket `fd` is writable (1) or `wakeFd` signals a stop (-1); -2 on an
// error, with errno set.
int WaitForConnect(int fd, int wakeFd) {
  for (;;) {
    pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
    const int n = ::ppoll(fds, wakeFd >= 0 ? 2 : 1, nullptr, nullptr);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -2;
    }
    if (fds[1].revents != 0) return -1;
    if (fds[0].revents != 0) return 1;
  }
}

}  // namespace

std::string TcpAddress::Text() const {
  return AddrString(reinterpret_cast<const sockaddr*>(&storage));
}

errors::Result<TcpAddress> ResolveTcpAddress(const std::string& hostPort) {
  std::string host;
  std::string port;
  if (!hostPort.empty() && hostPort.front() == '[') {
    const std::size_t close = hostPort.find(']');
    if (close == std::string::npos || close + 1 >= hostPort.size() || hostPort[close + 1] != ':') {
      return errors::Errorf("address %s: missing port in address", hostPort.c_str());
    }
    host = hostPort.substr(1, close - 1);
    port = hostPort.substr(close + 2);
  } else {
    const std::size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos) {
      return errors::Errorf("address %s: missing port in address", hostPort.c_str());
    }
    host = hostPort.substr(0, colon);
    if (host.find(':') != std::string::npos) {
      return errors::Errorf("address %s: too many colons in address", hostPort.c_str());
    }
    port = hostPort.substr(colon + 1);
  }

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    const char* why = rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc);
    return errors::Errorf("lookup %s: %s", host.empty() ? hostPort.c_str() : host.c_str(), why);
  }
  const addrinfo* pick = found;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      pick = a;
      break;
    }
  }
  TcpAddress addr;
  std::memcpy(&addr.storage, pick->ai_addr, pick->ai_addrlen);
  addr.length = pick->ai_addrlen;
  ::freeaddrinfo(found);
  return addr;
}

TcpConnection::TcpConnection(int fd, std::unique_ptr<Waker> waker)
    : fd_(fd), waker_(std::move(waker)) {}

TcpConnection::~TcpConnection() {
  waker_.reset();  // no stop callback may shut down a descriptor number that is reused
  ::close(fd_);
}

errors::Result<std::unique_ptr<TcpConnection>> TcpConnection::Connect(const TcpAddress& addr,
                                                                      std::stop_token stop) {
  auto fail = [&](int err) {
    return errors::Errorf("dial tcp %s: connect: %s", addr.Text().c_str(), std::strerror(err));
  };
  const int fd = ::socket(addr.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(errno);
  auto waker = std::make_unique<Waker>(std::move(stop), fd);
  std::unique_ptr<TcpConnection> conn(new TcpConnection(fd, std::move(waker)));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr.storage), addr.length) == 0) {
    if (!conn->Connected()) return fail(errno);
    return conn;
  }
  if (errno != EINPROGRESS) return fail(errno);
  const int ready = WaitForConnect(fd, conn->waker_->fd);
  if (ready == -1) return StoppedError();
  if (ready < 0) return fail(errno);
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return fail(errno);
  if (err != 0) return fail(err);
  if (!conn->Connected()) return fail(errno);
  return conn;
}

// Reads block in the kernel from here on: one system call per arrival instead of a poll, a read
// and a read that finds nothing, which matters at ten fixes a second per antenna.
bool TcpConnection::Connected() {
  readContext_ = std::string("read tcp ") + SocketName(fd_, false) + "->" + SocketName(fd_, true);
  const int flags = ::fcntl(fd_, F_GETFL);
  return flags >= 0 && ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

bool TcpConnection::SetReceiveTimeout(std::chrono::nanoseconds timeout) {
  if (timeout == receiveTimeout_) return true;
  // Zero would mean no limit to the kernel; the smallest limit it keeps is one microsecond.
  const auto us = std::max<std::int64_t>(
      1, std::chrono::duration_cast<std::chrono::microseconds>(timeout).count());
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(us / 1'000'000);
  tv.tv_usec = static_cast<suseconds_t>(us % 1'000'000);
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return false;
  receiveTimeout_ = timeout;
  return true;
}

errors::Result<std::size_t> TcpConnection::Read(char* buffer, std::size_t size,
                                                std::chrono::nanoseconds timeout) {
  if (!SetReceiveTimeout(timeout)) return errors::Error(readContext_ + ": " + std::strerror(errno));
  for (;;) {
    if (waker_->stopped.load()) return StoppedError();
    ++readCalls_;
    const ssize_t n = ::recv(fd_, buffer, size, 0);
    if (n > 0) return static_cast<std::size_t>(n);
    // A stop shuts the socket down, which the read sees as the end of the stream.
    if (waker_->stopped.load()) return StoppedError();
    if (n == 0) return errors::Error("EOF", errors::Kind::kEndOfStream);
    // An interrupted read waits its whole limit again; our tasks block the signals we handle.
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return errors::Error(readContext_ + ": i/o timeout", errors::Kind::kDeadlineExceeded);
    }
    return errors::Error(readContext_ + ": " + std::strerror(errno));
  }
}

}  // namespace position::ccutcpclient
