// Whole writes through real pipes, sockets and /dev/full, with signals cutting the writes short.
#include "shared/fdio/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>

namespace position::fdio {
namespace {

// The two ends of a pipe or socket pair, closed at the end of the test.
struct FdPair {
  int fds[2] = {-1, -1};
  ~FdPair() {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  void Close(int i) {
    ::close(fds[i]);
    fds[i] = -1;
  }
};

std::string Pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

// Reads `fd` to its end.
std::string ReadAll(int fd) {
  std::string got;
  char buf[1000];  // less than the writer's chunks, so the pipe stays full
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return got;
    got.append(buf, static_cast<std::size_t>(n));
  }
}

// A signal handler installed without SA_RESTART, so a signal makes a blocked write return early:
// with what it has written so far, or with EINTR when that is nothing.
class InterruptingSignal {
 public:
  InterruptingSignal() {
    struct sigaction sa {};
    sa.sa_handler = [](int) {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    ::sigaction(SIGUSR1, &sa, &old_);
  }
  ~InterruptingSignal() { ::sigaction(SIGUSR1, &old_, nullptr); }

 private:
  struct sigaction old_ {};
};

template <class Write>
void ExpectAllBytesArriveDespiteSignals(FdPair& p, Write write) {
  InterruptingSignal handler;
  const std::string data = Pattern(4 << 20);
  std::atomic<bool> done = false;
  const pthread_t writerThread = ::pthread_self();
  std::jthread interrupter([&] {
    while (!done.load()) {
      ::pthread_kill(writerThread, SIGUSR1);
      std::this_thread::yield();
    }
  });
  std::string got;
  std::jthread reader([&] { got = ReadAll(p.fds[0]); });
  const errors::Result<void> r = write(p.fds[1], data);
  done = true;
  interrupter.join();
  p.Close(1);
  reader.join();
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  EXPECT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data) << "the bytes arrived changed or out of order";
}

TEST(WriteAll, EveryByteArrivesInOrderThroughShortAndInterruptedWrites) {
  FdPair p;
  ASSERT_EQ(::pipe(p.fds), 0);
  ::fcntl(p.fds[1], F_SETPIPE_SZ, 4096);  // a small pipe: the writer blocks, signals cut it short
  ExpectAllBytesArriveDespiteSignals(p, WriteAll);
}

TEST(SendAll, EveryByteArrivesInOrderThroughShortAndInterruptedSends) {
  FdPair p;
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, p.fds), 0);
  const int small = 4096;
  ::setsockopt(p.fds[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  ExpectAllBytesArriveDespiteSignals(p, SendAll);
}

TEST(WriteAll, FailureCarriesTheSystemText) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  const errors::Result<void> r = WriteAll(full, "spool line\n");
  ::close(full);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text(), "No space left on device");

  const errors::Result<void> closed = WriteAll(-1, "x");
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error().Text(), "Bad file descriptor");
}

TEST(WriteAll, NothingToWriteIsNoCall) {
  // An invalid descriptor shows that no write was tried.
  EXPECT_TRUE(WriteAll(-1, "").has_value());
  EXPECT_TRUE(SendAll(-1, "").has_value());
}

// The default action of SIGPIPE ends the process: this test only passes when the send does not
// raise it.
TEST(SendAll, PeerGoneIsAnErrorNotASignal) {
  FdPair p;
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, p.fds), 0);
  p.Close(0);
  const errors::Result<void> r = SendAll(p.fds[1], "$GPGGA,...*47\r\n");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text(), "Broken pipe");
}

TEST(SendAll, NotASocketIsAnError) {
  FdPair p;
  ASSERT_EQ(::pipe(p.fds), 0);
  const errors::Result<void> r = SendAll(p.fds[1], "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text(), "Socket operation on non-socket");
}

}  // namespace
}  // namespace position::fdio
