// Health: the service's health endpoint needs port 80. Free is fine (the service is not running);
// taken, it must be the service itself, answering /livez.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "service/position-check/checks.h"
#include "shared/itclient/connection.h"
#include "shared/itclient/http_client.h"
#include "shared/itclient/url.h"

namespace position::poscheck {
namespace {

using namespace std::chrono_literals;

// 0 when the port could be bound (so it is free), else the errno of bind.
int TryBind(std::uint16_t port) {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const int off = 0;  // the endpoint listens on every address, IPv4 included
  ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_port = htons(port);
  a.sin6_addr = in6addr_any;
  const int rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  const int err = rc == 0 ? 0 : errno;
  ::close(fd);
  return err;
}

}  // namespace

Row CheckHealth(const Places& places) {
  const std::string port = std::to_string(places.healthPort);
  const int bound = TryBind(places.healthPort);
  if (bound == 0) {
    return Ok("health", "port " + port + " is free for the health endpoint").With("port", port);
  }

  // Taken, or this user may not bind it: ask whoever listens.
  auto url = itclient::ParseUrl("http://127.0.0.1:" + port + "/livez");
  itclient::Endpoint to;
  to.host = "127.0.0.1";
  to.port = places.healthPort;
  const std::string request = itclient::BuildRequest(*url, false, "", false, "");
  itclient::Connection connection;
  auto answer = connection.RoundTrip(to, request, {std::chrono::steady_clock::now() + 2s, 2000ms});
  if (answer && answer->code == 200) {
    return Ok("health", "the service answers /livez on port " + port).With("port", port);
  }
  if (bound != EADDRINUSE && !answer) {
    // Nobody listens on the loopback; the port could not be tested for binding.
    return Warning("health", "cannot test port " + port + " (" + std::strerror(bound) +
                                 "): run position-check as root")
        .With("port", port);
  }
  const std::string what = answer ? "answers /livez with " + std::to_string(answer->code)
                                  : "does not answer /livez (" + answer.error().Text() + ")";
  return Failed("health", "port " + port + " is taken by another program that " + what +
                              ": stop it, the health endpoint needs this port")
      .With("port", port);
}

}  // namespace position::poscheck
