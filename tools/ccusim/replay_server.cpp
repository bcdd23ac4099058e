#include "tools/ccusim/replay_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "pkg/fdio/write_all.h"
#include "tools/ccusim/live_time.h"
#include "tools/ccusim/misbehaviour.h"

namespace ccusim {
namespace {

// Sends the cycles with the pause of the rate after each; ends when the client goes away (or at
// the end of the recording without --no-loop).
void Replay(int fd, std::string antenna, const Recording& recording, const Options& options) {
  const auto pause = std::chrono::duration<double>(1.0 / options.rate);
  std::size_t cycles = 0;
  bool connected = true;
  do {
    for (const std::string& cycle : recording.cycles) {
      connected = fdio::SendAll(
                      fd, options.live ? WithTime(cycle, std::chrono::system_clock::now()) : cycle)
                      .has_value();
      if (!connected) break;
      ++cycles;
      std::this_thread::sleep_for(pause);
    }
  } while (connected && options.loop);
  ::close(fd);
  std::fprintf(stderr, "ccusim: %s client gone after %zu fixes\n", antenna.c_str(), cycles);
}

}  // namespace

int Listen(std::uint16_t& port, std::string& error) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

void AcceptClients(int listener, const std::string& antenna, const Recording& recording,
                   const Options& options) {
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      std::fprintf(stderr, "ccusim: %s accept failed: %s\n", antenna.c_str(), std::strerror(errno));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    std::fprintf(stderr, "ccusim: %s client connected\n", antenna.c_str());
    if (options.misbehaviour != Misbehaviour::None) {
      std::thread(Misbehave, fd, options.misbehaviour, std::cref(recording)).detach();
      continue;
    }
    std::thread(Replay, fd, antenna, std::cref(recording), std::cref(options)).detach();
  }
}

}  // namespace ccusim
