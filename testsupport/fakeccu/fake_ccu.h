// FakeCcu: a stand-in for the train's control unit, for the tests and for ccusim (the demo's and
// the chaos runs' control unit). A TCP server on 127.0.0.1 that plays a script on each connection
// it accepts: bytes to send, pauses, an orderly close, a reset, silence, or the script again. It
// can also refuse connections for a while.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shared/errors/result.h"
#include "shared/sync/cond_var.h"
#include "shared/sync/mutex.h"
#include "shared/sync/thread_annotations.h"

namespace position::fakeccu {

struct Step {
  enum class Kind { Send, Pause, Close, Reset, Hold, Loop };
  Kind kind = Kind::Hold;
  std::string bytes = {};
  std::chrono::nanoseconds pause{0};
  std::size_t repeat = 1;  // Send: how many times the bytes go out, back to back
  // Send: when set, makes the bytes at the moment they go out (instead of `bytes`).
  std::function<std::string()> make = {};
  bool fix = false;  // Send: counts as one fix in the connection's end line
};

Step Send(std::string bytes);
// One fix cycle of a receiver: sent like Send, and counted in the connection's end line.
Step SendFix(std::string bytes);
// Bytes made by `make` each time the step is played (a live time, random bytes); `fix` as above.
Step SendMade(std::function<std::string()> make, bool fix = false);
// The same bytes `times` times in a row, without holding them all in memory (long streams).
Step SendRepeated(std::string bytes, std::size_t times);
Step Pause(std::chrono::nanoseconds d);
Step Close();  // orderly close (FIN)
Step Reset();  // abortive close (RST)
Step Hold();   // stay silent until the peer closes or the fake stops
Step Loop();   // play the script again from its first step

// `bytes` sent in pieces of `chunk` bytes with `gap` between them.
std::vector<Step> Trickle(std::string_view bytes, std::size_t chunk,
                          std::chrono::nanoseconds gap = std::chrono::nanoseconds::zero());

// A connection's steps in order; at the end of its script a connection stays open and silent.
using Script = std::vector<Step>;

class FakeCcu {
 public:
  // Listens on 127.0.0.1:`port`; 0 picks a free port.
  static errors::Result<std::unique_ptr<FakeCcu>> Start(std::uint16_t port = 0);
  // Stops every connection and the listener and waits for its threads.
  ~FakeCcu();
  FakeCcu(const FakeCcu&) = delete;
  FakeCcu& operator=(const FakeCcu&) = delete;

  std::uint16_t Port() const { return port_; }
  std::string Address() const;  // "127.0.0.1:<port>"

  // Scripts for the next connections, one each, in order. A connection that finds none plays the
  // default script (at first: stay silent).
  void Enqueue(Script script);
  void SetDefault(Script script);

  // Called with "client connected" when a connection is accepted and "client gone after <n>
  // fixes" when it ends (the fixes being its SendFix steps played); for a program's own log.
  void SetConnectionLog(std::function<void(const std::string&)> log);

  // Stops listening: connections are refused until Listen() opens the same port again.
  void Refuse();
  errors::Result<void> Listen();

  int Accepted() const;
  int Ended() const;  // connections whose script ended by close, reset or peer close
  std::uint64_t BytesSent() const;
  // Wait until at least `n` connections have been accepted / have ended; false on time-out.
  bool WaitAccepted(int n, std::chrono::nanoseconds timeout) const;
  bool WaitEnded(int n, std::chrono::nanoseconds timeout) const;

 private:
  FakeCcu() = default;
  void AcceptLoop(std::stop_token stop);
  void Play(std::stop_token stop, int fd, Script script);
  // False when the peer went away or the fake stopped.
  bool SendAll(std::stop_token stop, int fd, std::string_view bytes);
  void Wake() const;

  std::uint16_t port_ = 0;
  int wakeFd_ = -1;

  mutable syncutil::Mutex mutex_;
  mutable syncutil::CondVar changed_;
  int listenFd_ GUARDED_BY(mutex_) = -1;  // owned by the accept thread
  // Handed to the accept thread by Listen().
  int pendingListenFd_ GUARDED_BY(mutex_) = -1;
  bool refuseRequested_ GUARDED_BY(mutex_) = false;
  std::deque<Script> queued_ GUARDED_BY(mutex_);
  Script default_ GUARDED_BY(mutex_);
  std::function<void(const std::string&)> log_ GUARDED_BY(mutex_);
  int accepted_ GUARDED_BY(mutex_) = 0;
  int ended_ GUARDED_BY(mutex_) = 0;
  std::uint64_t bytesSent_ GUARDED_BY(mutex_) = 0;
  std::list<std::jthread> connections_ GUARDED_BY(mutex_);

  std::jthread acceptor_;  // last: stopped and joined first
};

}  // namespace position::fakeccu
