// Channel<T>: the one bounded blocking queue of the service. A full channel makes its senders wait;
// capacity 0 is a hand-over, where a sender waits until a receiver has taken its value.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

namespace channel {

template <class T>
class Channel {
 public:
  explicit Channel(std::size_t capacity) : capacity_(capacity) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Blocks until the value is queued (capacity 0: taken). False when the channel is closed or the
  // stop token fired first; the value is then not delivered.
  bool Send(T value, std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    const std::size_t room = capacity_ == 0 ? 1 : capacity_;
    if (!changed_.wait(lock, stop, [&] { return closed_ || items_.size() < room; })) return false;
    if (closed_) return false;
    items_.push_back(std::move(value));
    const std::uint64_t mine = sent_++;
    changed_.notify_all();
    if (capacity_ > 0) return true;
    // Hand-over: wait for a receiver; withdraw the value if we give up before it was taken.
    if (changed_.wait(lock, stop, [&] { return received_ > mine || closed_; }) &&
        received_ > mine) {
      return true;
    }
    if (received_ <= mine && !items_.empty()) {
      items_.pop_back();
      --sent_;
      changed_.notify_all();
    }
    return false;
  }

  // Queues the value only when that needs no waiting.
  bool TrySend(T value) {
    std::lock_guard lock(mutex_);
    if (closed_ || capacity_ == 0 || items_.size() >= capacity_) return false;
    items_.push_back(std::move(value));
    ++sent_;
    changed_.notify_all();
    return true;
  }

  // Blocks until a value arrives. Empty when the channel is closed and drained, or the stop token
  // fired.
  std::optional<T> Receive(std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait(lock, stop, [&] { return closed_ || !items_.empty(); })) return std::nullopt;
    return TakeLocked();
  }

  // Like Receive, but gives up after `timeout`.
  template <class Rep, class Period>
  std::optional<T> ReceiveFor(std::chrono::duration<Rep, Period> timeout,
                              std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, stop, timeout, [&] { return closed_ || !items_.empty(); })) {
      return std::nullopt;
    }
    return TakeLocked();
  }

  // Wakes every waiter; senders fail from now on, receivers drain what is queued.
  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  std::size_t Size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }
  std::size_t Capacity() const { return capacity_; }

 private:
  std::optional<T> TakeLocked() {
    if (items_.empty()) return std::nullopt;
    std::optional<T> value(std::move(items_.front()));
    items_.pop_front();
    ++received_;
    changed_.notify_all();
    return value;
  }

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;  // guarded by mutex_
  std::deque<T> items_;                  // guarded by mutex_
  std::uint64_t sent_ = 0;               // guarded by mutex_
  std::uint64_t received_ = 0;           // guarded by mutex_
  bool closed_ = false;                  // guarded by mutex_
};

}  // namespace channel
