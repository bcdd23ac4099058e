// A stop token that fires at a deadline or when an outer token fires, whichever comes first: the
// library calls that take a stop token then end by the check's own deadline.
#pragma once

#include <chrono>
#include <stop_token>
#include <thread>
#include <utility>

#include "shared/stopsleep/sleep.h"

namespace position::poscheck {

class Deadline {
 public:
  Deadline(std::chrono::nanoseconds after, std::stop_token outer)
      : outer_(std::move(outer)), timer_([this, after] {
          std::stop_callback wakeOnOuter(outer_, [this] { wake_.request_stop(); });
          const bool passed = stopsleep::SleepFor(wake_.get_token(), after);
          // Ended early by the destructor: the deadline did not pass, nothing is stopped.
          if (passed || outer_.stop_requested()) source_.request_stop();
        }) {}
  ~Deadline() { wake_.request_stop(); }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  std::stop_token Token() const { return source_.get_token(); }

 private:
  std::stop_token outer_;
  std::stop_source source_;
  std::stop_source wake_;  // ends the timer's wait: the outer token or the destructor
  std::jthread timer_;     // last: joined first
};

}  // namespace position::poscheck
