// itsink: a local IT back end for demos and tests. It accepts HTTP PUT on any path on one port of
// 127.0.0.1 and prints each message as one line on standard output: time, method, path, body. It
// can also play a back end that fails (--status), answers too late (--delay-ms) or misbehaves after
// the head of its answer (--misbehave).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "shared/sync/mutex.h"
#include "tools/itsink/http_connection.h"

namespace position {
namespace {

// Prints the help text to `out`: stdout for -h or --help, which then exits 0, and stderr before
// exiting with status 2 on a bad option.
void Usage(const char* program, std::FILE* out) {
  std::fprintf(out,
               "Usage: %s [--port N] [--status CODE] [--delay-ms MS] [--misbehave MODE]\n"
               "A local IT back end: accepts HTTP PUT on any path on 127.0.0.1 and prints each\n"
               "message as one line on standard output (UTC time of arrival, method, path,\n"
               "body). Other methods get 405. Ends on SIGINT or SIGTERM.\n"
               "\n"
               "  --port N        the port (default 8080; 0 = any free port, printed at start)\n"
               "  --status CODE   answer every PUT with this status (100-599, default 200); only\n"
               "                  PUTs answered with 2xx are printed\n"
               "  --delay-ms MS   wait this long before each answer (default 0)\n"
               "  --misbehave MODE  after the head of each answer to a PUT: late-body (the\n"
               "                  body of 2 bytes 2 s later) or endless-chunk (a chunk-size line\n"
               "                  that never ends, until the client goes away)\n"
               "  -h, --help      this text\n",
               program);
}

syncutil::Mutex outputLock;  // guards stdout: one whole line per message

// Builds the whole line before taking the lock, so formatting runs outside it; the flush shows
// each line at once even when stdout is a pipe or file and thus fully buffered.
void PrintLine(const itsink::Message& message) {
  const std::string line = itsink::FormatLine(message) + "\n";
  const syncutil::MutexLock lock(outputLock);
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

// Accepts for the life of the process; each connection gets its own detached thread, holding a
// copy of `answer`, and ServeConnection closes its `fd`.
void AcceptClients(int listener, itsink::Answer answer) {
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Every failed accept is retried; only failures other than a signal interruption or a
      // connection aborted before acceptance are reported.
      if (errno != EINTR && errno != ECONNABORTED) {
        std::fprintf(stderr, "itsink: accept failed: %s\n", std::strerror(errno));
      }
      continue;
    }
    std::thread(itsink::ServeConnection, fd, itsink::Printer(PrintLine), answer).detach();
  }
}

}  // namespace
}  // namespace position

int main(int argc, char** argv) {
  using namespace position;
  unsigned port = 8080;
  unsigned status = 200;
  unsigned delayMs = 0;
  itsink::AfterHead afterHead = itsink::AfterHead::Body;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      Usage(argv[0], stdout);
      return 0;
    }
    if (arg == "--misbehave") {
      // With no value left the mode is empty, which falls to the error branch.
      const std::string mode = i + 1 < argc ? argv[++i] : "";
      if (mode == "late-body") {
        afterHead = itsink::AfterHead::LateBody;
      } else if (mode == "endless-chunk") {
        afterHead = itsink::AfterHead::EndlessChunk;
      } else {
        std::fprintf(stderr, "bad option: %s %s\n", arg.c_str(), mode.c_str());
        Usage(argv[0], stderr);
        return 2;
      }
      continue;
    }
    // Only the three numeric options get a target; any other argument leaves it null, so the check
    // below reports it as a bad option.
    unsigned* target = arg == "--port"       ? &port
                       : arg == "--status"   ? &status
                       : arg == "--delay-ms" ? &delayMs
                                             : nullptr;
    const char* value = target && i + 1 < argc ? argv[++i] : nullptr;
    const char* end = value ? value + std::strlen(value) : nullptr;
    // from_chars must consume the whole value, so "12ms" or "-1" is refused; the ranges of all
    // three values are checked after each option, e.g. "--status 99" fails on status < 100.
    if (!value || std::from_chars(value, end, *target).ptr != end || port > 65535 || status < 100 ||
        status > 599 || delayMs > 600000) {
      std::fprintf(stderr, "bad option: %s\n", arg.c_str());
      Usage(argv[0], stderr);
      return 2;
    }
  }
  const itsink::Answer answer{static_cast<int>(status), std::chrono::milliseconds(delayMs),
                              afterHead};

  // Blocked before any thread starts, so every thread inherits the mask and SIGINT or SIGTERM
  // stays pending for the sigwait below instead of ending the process.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // With port 0 the kernel picks a free port; getsockname reads it back into `address` for the
  // start-up line.
  if (listener < 0 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 64) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::fprintf(stderr, "itsink: cannot listen on 127.0.0.1:%u: %s\n", port, std::strerror(errno));
    return 1;
  }
  std::fprintf(stderr, "itsink: listening on 127.0.0.1:%u (answer %d, delay %u ms)\n",
               ntohs(address.sin_port), answer.status, delayMs);
  // The accept loop gets its own thread so the main thread can wait for a stop signal.
  std::thread(AcceptClients, listener, answer).detach();

  int signal = 0;
  sigwait(&stopSignals, &signal);
  std::fprintf(stderr, "itsink: stopped by signal %d\n", signal);
  // Flushes every stdio stream first, since _Exit is not required to; _Exit then ends at once
  // without static destructors or atexit handlers while connection threads may still run.
  std::fflush(nullptr);
  std::_Exit(0);
}
