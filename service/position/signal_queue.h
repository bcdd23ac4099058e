// Turns operating-system signals into a stop request, so the main task waits for the first one as
// any task waits for its stop. Create it before any other thread starts: the signals are blocked in
// the creating thread, every thread started later inherits that, and one waiter thread takes them
// with sigwait.
#pragma once

#include <atomic>
#include <initializer_list>
#include <stop_token>
#include <thread>

namespace position::cmdposition {

class SignalQueue {
 public:
  // From now on `signals` no longer end the process by themselves; the first one that arrives
  // requests the stop, later ones change nothing.
  explicit SignalQueue(std::initializer_list<int> signals);
  ~SignalQueue();
  SignalQueue(const SignalQueue&) = delete;
  SignalQueue& operator=(const SignalQueue&) = delete;

  // Requested when the first signal arrived.
  std::stop_token Token() const { return stop_.get_token(); }
  // That signal; 0 while none has arrived.
  int First() const { return first_.load(); }

 private:
  std::stop_source stop_;
  std::atomic<int> first_{0};
  int wakeSignal_ = 0;
  std::jthread waiter_;
};

}  // namespace position::cmdposition
