// A stop token that fires at a deadline or when an outer token fires, whichever comes first: the
// library calls that take a stop token then end by the check's own deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace position::poscheck {

class Deadline {
 public:
  Deadline(std::chrono::nanoseconds after, std::stop_token outer)
      : outer_(std::move(outer)), timer_([this, after](std::stop_token own) {
          std::mutex m;
          std::condition_variable_any cv;
          std::unique_lock lock(m);
          std::stop_callback wakeOnOuter(outer_, [&] { cv.notify_all(); });
          cv.wait_for(lock, own, after, [&] { return outer_.stop_requested(); });
          // Ended early by the destructor: the deadline did not pass, nothing is stopped.
          if (!own.stop_requested() || outer_.stop_requested()) source_.request_stop();
        }) {}
  ~Deadline() { timer_.request_stop(); }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  std::stop_token Token() const { return source_.get_token(); }

 private:
  std::stop_token outer_;
  std::stop_source source_;
  std::jthread timer_;  // last: stopped and joined first
};

}  // namespace position::poscheck
