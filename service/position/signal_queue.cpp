#include "service/position/signal_queue.h"

#include <pthread.h>
#include <signal.h>

namespace position::cmdposition {

SignalQueue::SignalQueue(std::initializer_list<int> signals) {
  sigset_t set;
  sigemptyset(&set);
  for (int s : signals) sigaddset(&set, s);
  wakeSignal_ = *signals.begin();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  waiter_ = std::jthread([this, set](std::stop_token stop) {
    for (;;) {
      int received = 0;
      if (sigwait(&set, &received) != 0) continue;
      if (stop.stop_requested()) return;
      int none = 0;
      first_.compare_exchange_strong(none, received);
      stop_.request_stop();
    }
  });
}

SignalQueue::~SignalQueue() {
  // Wake the waiter with one of its own signals, which it takes as the end once stop is requested.
  waiter_.request_stop();
  pthread_kill(waiter_.native_handle(), wakeSignal_);
  waiter_.join();
}

}  // namespace position::cmdposition
