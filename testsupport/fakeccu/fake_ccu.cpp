/*
 * Runs a loopback TCP server whose accept thread gives each new connection a script (the next
 * queued one, else a copy of the default) and plays it on a thread of its own. Only the accept
 * thread opens, swaps and closes listening sockets: Refuse and Listen post a request under the
 * mutex, poke the eventfd to break its poll, and wait on the condition variable until it has
 * acted. The counts of accepted and ended connections and of bytes sent live under the same mutex,
 * and each change to the connection counts notifies the waiters.
 */
#include "testsupport/fakeccu/fake_ccu.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shared/stopsleep/sleep.h"

namespace position::fakeccu {

using namespace std::chrono_literals;

Step Send(std::string bytes) { return Step{Step::Kind::Send, std::move(bytes), {}}; }
Step SendFix(std::string bytes) {
  Step step = Send(std::move(bytes));
  step.fix = true;
  return step;
}
Step SendMade(std::function<std::string()> make, bool fix) {
  Step step{Step::Kind::Send, {}, {}};
  step.make = std::move(make);
  step.fix = fix;
  return step;
}
Step SendRepeated(std::string bytes, std::size_t times) {
  return Step{Step::Kind::Send, std::move(bytes), {}, times};
}
Step Pause(std::chrono::nanoseconds d) { return Step{Step::Kind::Pause, {}, d}; }
Step Close() { return Step{Step::Kind::Close, {}, {}}; }
Step Reset() { return Step{Step::Kind::Reset, {}, {}}; }
Step Hold() { return Step{Step::Kind::Hold, {}, {}}; }
Step Loop() { return Step{Step::Kind::Loop, {}, {}}; }

std::vector<Step> Trickle(std::string_view bytes, std::size_t chunk, std::chrono::nanoseconds gap) {
  std::vector<Step> steps;
  // A zero chunk is treated as one byte so the loop always advances; 5 bytes with chunk 2 and a
  // gap give Send(2), Pause, Send(2), Pause, Send(1).
  if (chunk == 0) chunk = 1;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    if (at > 0 && gap > 0ns) steps.push_back(Pause(gap));
    steps.push_back(Send(std::string(bytes.substr(at, chunk))));
  }
  return steps;
}

namespace {

// Polls `fd` for `events` in short ticks so that a stop is noticed. True when ready.
bool PollUntil(std::stop_token stop, int fd, short events) {
  while (!stop.stop_requested()) {
    pollfd p{fd, events, 0};
    // Ticks of 20 ms bound how long a stop request goes unnoticed; EINTR retries, and any other
    // poll error reports not ready.
    const int n = ::poll(&p, 1, 20);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
  return false;
}

errors::Result<int> OpenListener(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errors::Errorf("socket: %s", std::strerror(errno));
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    // errno is saved before close() can overwrite it.
    const int err = errno;
    ::close(fd);
    return errors::Errorf("listen on 127.0.0.1:%u: %s", port, std::strerror(err));
  }
  return fd;
}

}  // namespace

// Unchecked: it fills in a FakeCcu that no other thread sees before its accept thread starts.
errors::Result<std::unique_ptr<FakeCcu>> FakeCcu::Start(std::uint16_t port)
    NO_THREAD_SAFETY_ANALYSIS {
  errors::Result<int> fd = OpenListener(port);
  if (!fd) return std::move(fd).error();
  std::unique_ptr<FakeCcu> ccu(new FakeCcu());
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(*fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // With port 0 the kernel chose the port, so it is read back from the bound socket.
  ccu->port_ = ntohs(addr.sin_port);
  ccu->listenFd_ = *fd;
  // The eventfd lets other threads wake the accept thread out of its poll, which has no timeout.
  ccu->wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ccu->default_ = {Hold()};
  // The thread starts last, after every field is set; the raw pointer stays valid because the
  // destructor joins the thread before the object goes.
  ccu->acceptor_ = std::jthread([raw = ccu.get()](std::stop_token stop) { raw->AcceptLoop(stop); });
  return ccu;
}

FakeCcu::~FakeCcu() {
  // Stop is requested and the eventfd poked so that the accept thread leaves its poll and can be
  // joined before the listeners are closed.
  acceptor_.request_stop();
  Wake();
  if (acceptor_.joinable()) acceptor_.join();
  std::list<std::jthread> connections;
  {
    syncutil::MutexLock lock(mutex_);
    // The connection threads are moved out and joined after the lock is released, because each
    // one's finish step takes the mutex and joining under it would deadlock.
    connections.swap(connections_);
    if (listenFd_ >= 0) ::close(listenFd_);
    if (pendingListenFd_ >= 0) ::close(pendingListenFd_);
  }
  connections.clear();  // each stops and joins
  // The eventfd is closed last, once no thread is left to write or poll it.
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

std::string FakeCcu::Address() const { return "127.0.0.1:" + std::to_string(port_); }

void FakeCcu::Enqueue(Script script) {
  syncutil::MutexLock lock(mutex_);
  queued_.push_back(std::move(script));
}

void FakeCcu::SetDefault(Script script) {
  syncutil::MutexLock lock(mutex_);
  default_ = std::move(script);
}

void FakeCcu::SetConnectionLog(std::function<void(const std::string&)> log) {
  syncutil::MutexLock lock(mutex_);
  log_ = std::move(log);
}

void FakeCcu::Wake() const {
  const std::uint64_t one = 1;
  // The result is ignored; any nonzero count makes the eventfd readable and wakes the poll.
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void FakeCcu::Refuse() {
  syncutil::MutexLock lock(mutex_);
  refuseRequested_ = true;
  Wake();
  // Blocks until the accept thread has closed the listener and cleared the flag, so a connect made
  // after Refuse() returns is refused.
  changed_.Wait(mutex_, [&]() REQUIRES(mutex_) { return !refuseRequested_; });
}

errors::Result<void> FakeCcu::Listen() {
  // The socket is opened on the caller's thread so that a bind error comes back to the caller;
  // only the swap is left to the accept thread.
  errors::Result<int> fd = OpenListener(port_);
  if (!fd) return std::move(fd).error();
  syncutil::MutexLock lock(mutex_);
  pendingListenFd_ = *fd;
  Wake();
  // As in Refuse(), this returns once the accept thread has taken the socket and set
  // pendingListenFd_ back to -1.
  changed_.Wait(mutex_, [&]() REQUIRES(mutex_) { return pendingListenFd_ < 0; });
  return {};
}

int FakeCcu::Accepted() const {
  syncutil::MutexLock lock(mutex_);
  return accepted_;
}

int FakeCcu::Ended() const {
  syncutil::MutexLock lock(mutex_);
  return ended_;
}

std::uint64_t FakeCcu::BytesSent() const {
  syncutil::MutexLock lock(mutex_);
  return bytesSent_;
}

bool FakeCcu::WaitAccepted(int n, std::chrono::nanoseconds timeout) const {
  syncutil::MutexLock lock(mutex_);
  return changed_.WaitFor(mutex_, timeout, [&]() REQUIRES(mutex_) { return accepted_ >= n; });
}

bool FakeCcu::WaitEnded(int n, std::chrono::nanoseconds timeout) const {
  syncutil::MutexLock lock(mutex_);
  return changed_.WaitFor(mutex_, timeout, [&]() REQUIRES(mutex_) { return ended_ >= n; });
}

void FakeCcu::AcceptLoop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    int listenFd;
    {
      syncutil::MutexLock lock(mutex_);
      // Listener changes happen here, on this thread, so that poll never watches a closed socket.
      if (refuseRequested_) {
        if (listenFd_ >= 0) ::close(listenFd_);
        listenFd_ = -1;
        refuseRequested_ = false;
        changed_.NotifyAll();
      }
      if (pendingListenFd_ >= 0) {
        if (listenFd_ >= 0) ::close(listenFd_);
        listenFd_ = pendingListenFd_;
        pendingListenFd_ = -1;
        changed_.NotifyAll();
      }
      listenFd = listenFd_;
    }
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    // With no timeout only a connection or a Wake() ends the wait; a failed poll just goes round
    // again.
    if (::poll(fds, 2, -1) < 0) continue;
    // A wake is drained and the loop restarts, so stop and the listener requests are checked
    // again; a connection pending at the same moment is taken on the next pass.
    if (fds[1].revents != 0) {
      std::uint64_t drained;
      [[maybe_unused]] ssize_t n = ::read(wakeFd_, &drained, sizeof drained);
      continue;
    }
    if (fds[0].revents == 0) continue;
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    syncutil::MutexLock lock(mutex_);
    // The default is copied, so a later SetDefault() leaves scripts already playing alone; a
    // queued script is used once and removed.
    Script script = default_;
    if (!queued_.empty()) {
      script = std::move(queued_.front());
      queued_.pop_front();
    }
    ++accepted_;
    changed_.NotifyAll();
    if (log_) log_("client connected");
    // Each connection plays on its own jthread, kept in connections_ until the destructor stops
    // and joins it.
    connections_.emplace_back([this, fd, s = std::move(script)](std::stop_token st) mutable {
      Play(st, fd, std::move(s));
    });
  }
}

bool FakeCcu::SendAll(std::stop_token stop, int fd, std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of SIGPIPE, and MSG_DONTWAIT
    // keeps a full send buffer from blocking past a stop.
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      at += static_cast<std::size_t>(n);
      syncutil::MutexLock lock(mutex_);
      // Counted for each partial send, so BytesSent() can grow in the middle of a step.
      bytesSent_ += static_cast<std::uint64_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!PollUntil(stop, fd, POLLOUT)) return false;
    } else if (!(n < 0 && errno == EINTR)) {
      return false;  // the peer went away
    }
  }
  return true;
}

void FakeCcu::Play(std::stop_token stop, int fd, Script script) {
  bool open = true;
  std::size_t fixes = 0;
  // finish() runs once per connection whichever way it ends, each time after the socket is closed.
  auto finish = [&] {
    syncutil::MutexLock lock(mutex_);
    ++ended_;
    changed_.NotifyAll();
    if (log_) log_("client gone after " + std::to_string(fixes) + " fixes");
  };
  for (std::size_t i = 0; i < script.size() && open && !stop.stop_requested(); ++i) {
    const Step& step = script[i];
    // Hold ends the steps here and goes on to the silent read loop below; steps after a Hold are
    // never played.
    if (step.kind == Step::Kind::Hold) break;
    switch (step.kind) {
      case Step::Kind::Send:
        for (std::size_t r = 0; r < step.repeat && open && !stop.stop_requested(); ++r) {
          open = step.make ? SendAll(stop, fd, step.make()) : SendAll(stop, fd, step.bytes);
          // A fix counts only when all of its bytes went out.
          if (open && step.fix) ++fixes;
        }
        break;
      case Step::Kind::Pause:
        // A stop cuts the pause short; the loop condition then ends the script.
        stopsleep::SleepFor(stop, step.pause);
        break;
      case Step::Kind::Reset: {
        // Linger on with a zero timeout makes close() send RST instead of FIN and drop unsent
        // data.
        const linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        [[fallthrough]];
      }
      case Step::Kind::Close:
        ::close(fd);
        finish();
        return;
      case Step::Kind::Loop:
        // A script Send, Pause, Loop sends and pauses over and over until a send fails or a stop
        // is requested.
        i = static_cast<std::size_t>(-1);  // the loop's increment starts it again at 0
        break;
      case Step::Kind::Hold:
        break;  // not reached: handled above
    }
  }
  // Silent until the peer closes (a read of nothing) or the fake stops.
  while (open && PollUntil(stop, fd, POLLIN)) {
    char sink[256];
    const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
  }
  ::close(fd);
  finish();
}

}  // namespace position::fakeccu
