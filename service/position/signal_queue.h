// Routes operating-system signals to a channel, so the main task can wait for them like for any
// other value. Create it before any other thread starts: the signals are blocked in the creating
// thread, every thread started later inherits that, and one waiter thread takes them with sigwait.
#pragma once

#include <initializer_list>
#include <thread>

#include "shared/channel/channel.h"

namespace position::cmdposition {

class SignalQueue {
 public:
  // From now on `signals` no longer end the process by themselves; each one that arrives goes on
  // the queue (capacity 1; one arriving while a signal is pending is dropped).
  explicit SignalQueue(std::initializer_list<int> signals);
  ~SignalQueue();
  SignalQueue(const SignalQueue&) = delete;
  SignalQueue& operator=(const SignalQueue&) = delete;

  channel::Channel<int>& Signals() { return signals_; }

 private:
  channel::Channel<int> signals_{1};
  int wakeSignal_ = 0;
  std::jthread waiter_;
};

}  // namespace position::cmdposition
