// Channel<T>: the one bounded blocking queue of the service. A full channel makes its senders wait;
// capacity 0 is a hand-over, where a sender waits until a receiver has taken its value.
#pragma once

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include "shared/sync/cond_var.h"
#include "shared/sync/mutex.h"
#include "shared/sync/thread_annotations.h"

namespace position::channel {

template <class T>
class Channel {
 private:
  // Wakes the waiters when a waiting call's stop token fires. Made before the call takes the lock
  // and destroyed after it gave the lock up, since the callback takes the lock itself.
  class StopWake {
   public:
    StopWake(const std::stop_token& stop, Channel& ch) : callback_(stop, Wake{&ch}) {}

   private:
    struct Wake {
      Channel* ch;
      void operator()() const {
        // Taking the lock orders the wake after a waiter's check of the token.
        { syncutil::MutexLock lock(ch->mutex_); }
        ch->WakeAll();
      }
    };
    std::stop_callback<Wake> callback_;
  };

 public:
  explicit Channel(std::size_t capacity) : capacity_(capacity) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Blocks until the value is queued (capacity 0: taken). False when the channel is closed or the
  // stop token fired first; the value is then not delivered.
  bool Send(T value, std::stop_token stop = {}) {
    const StopWake wake(stop, *this);  // before the lock: its callback takes the lock
    return SendAwake(MoveIn{value}, stop);
  }

  // Queues the value only when that needs no waiting.
  bool TrySend(T value) {
    {
      syncutil::MutexLock lock(mutex_);
      if (closed_ || capacity_ == 0 || count_ >= capacity_) return false;
      PushBack(MoveIn{value});
      ++sent_;
    }
    queued_.NotifyAll();
    return true;
  }

  // Blocks until a value arrives. Empty when the channel is closed and drained, or the stop token
  // fired.
  std::optional<T> Receive(std::stop_token stop = {}) {
    std::optional<T> value;
    ReceiveStoppable(stop, [&](T&& front) { value.emplace(std::move(front)); });
    return value;
  }

  // A stop token tied to this channel for as long as the link lives: when it fires, the channel's
  // waiters are woken. A task that waits on the channel again and again with one token links it
  // once and passes the link, instead of registering the token at every wait.
  class StopLink {
   public:
    StopLink(Channel& ch, std::stop_token stop)
        : channel_(&ch), stop_(std::move(stop)), wake_(stop_, ch) {}
    StopLink(const StopLink&) = delete;
    StopLink& operator=(const StopLink&) = delete;

   private:
    friend class Channel;
    Channel* const channel_;
    const std::stop_token stop_;
    const StopWake wake_;
  };

  // Send with a linked token (of this channel); the value is moved in once.
  bool Send(T&& value, const StopLink& link) {
    CheckLink(link);
    return SendAwake(MoveIn{value}, link.stop_);
  }

  // Send with a linked token of a value made where it is queued: make(T&) fills a fresh T in its
  // slot, so the value is never moved. `make` runs under the channel's lock, once there is room; it
  // must not use the channel.
  template <class Make>
  bool SendMade(const StopLink& link, Make&& make) {
    CheckLink(link);
    return SendAwake([&](std::optional<T>& slot) { make(slot.emplace()); }, link.stop_);
  }

  // Hands the next value to take(T&&) while the channel's lock is held, so a receiver that keeps
  // the latest value moves it once, straight to where it is kept; `take` must not use the channel.
  // False (nothing taken) where Receive gives nothing.
  template <class Take>
  bool ReceiveWith(const StopLink& link, Take&& take) {
    CheckLink(link);
    return ReceiveAwake(link.stop_, take);
  }

  // Like Receive, but gives up after `timeout`.
  template <class Rep, class Period>
  std::optional<T> ReceiveFor(std::chrono::duration<Rep, Period> timeout,
                              std::stop_token stop = {}) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const StopWake wake(stop, *this);
    syncutil::MutexLock lock(mutex_);
    auto ready = [&]() REQUIRES(mutex_) { return closed_ || count_ != 0; };
    while (!ready()) {
      if (stop.stop_requested()) return std::nullopt;
      if (!queued_.WaitUntil(mutex_, deadline) && !ready()) return std::nullopt;
    }
    std::optional<T> value;
    if (!TakeFront([&](T&& front) { value.emplace(std::move(front)); })) return value;
    lock.Unlock();
    taken_.NotifyAll();  // see ReceiveAwake
    return value;
  }

  // Wakes every waiter; senders fail from now on, receivers drain what is queued.
  void Close() {
    {
      syncutil::MutexLock lock(mutex_);
      closed_ = true;
    }
    WakeAll();
  }

  std::size_t Size() const {
    syncutil::MutexLock lock(mutex_);
    return count_;
  }
  std::size_t Capacity() const { return capacity_; }
  // The senders waiting for room right now; for tests, which can tell by it that a sender waits.
  std::size_t SendersWaiting() const {
    syncutil::MutexLock lock(mutex_);
    return sendersWaiting_;
  }

 private:
  // Waits on `cv` until `ready`; false when the stop token fired first.
  template <class Ready>
  bool WaitFor(syncutil::CondVar& cv, const std::stop_token& stop, Ready ready) REQUIRES(mutex_) {
    while (!ready()) {
      if (stop.stop_requested()) return false;
      cv.Wait(mutex_);
    }
    return true;
  }

  // Puts a value moved in into its slot.
  struct MoveIn {
    T& value;
    void operator()(std::optional<T>& slot) const { slot.emplace(std::move(value)); }
  };

  // Send of the value that put(std::optional<T>& slot) puts into its empty slot, once a stop of
  // `stop` wakes the waiters.
  template <class Put>
  bool SendAwake(Put&& put, const std::stop_token& stop) {
    syncutil::MutexLock lock(mutex_);
    const std::size_t room = capacity_ == 0 ? 1 : capacity_;
    const bool full = !closed_ && count_ >= room;
    sendersWaiting_ += full;
    const bool roomMade =
        WaitFor(taken_, stop, [&]() REQUIRES(mutex_) { return closed_ || count_ < room; });
    sendersWaiting_ -= full;
    if (!roomMade) return false;
    if (closed_) return false;
    PushBack(put);
    const std::uint64_t mine = sent_++;
    if (capacity_ > 0) {
      lock.Unlock();
      queued_.NotifyAll();
      return true;
    }
    queued_.NotifyAll();  // the lock is given up in the wait below
    // Hand-over: wait for a receiver; withdraw the value if we give up before it was taken.
    if (WaitFor(taken_, stop, [&]() REQUIRES(mutex_) { return received_ > mine || closed_; }) &&
        received_ > mine) {
      return true;
    }
    if (received_ <= mine && count_ != 0) {
      PopBack();
      --sent_;
      lock.Unlock();
      taken_.NotifyAll();  // room again for other senders
    }
    return false;
  }

  // Waits for a value and hands it to take(T&&); false when the channel is closed and drained, or
  // the stop token fired.
  template <class Take>
  bool ReceiveStoppable(const std::stop_token& stop, Take&& take) {
    const StopWake wake(stop, *this);
    return ReceiveAwake(stop, take);
  }

  // ReceiveStoppable, once a stop of `stop` wakes the waiters.
  template <class Take>
  bool ReceiveAwake(const std::stop_token& stop, Take&& take) {
    syncutil::MutexLock lock(mutex_);
    if (!WaitFor(queued_, stop, [&]() REQUIRES(mutex_) { return closed_ || count_ != 0; })) {
      return false;
    }
    if (!TakeFront(take)) return false;
    // The lock is given up before senders are woken, so that a woken sender does not at once block
    // on the lock still held here.
    lock.Unlock();
    taken_.NotifyAll();
    return true;
  }

  // Hands the front value to take(T&&). False when there is none.
  template <class Take>
  bool TakeFront(Take&& take) REQUIRES(mutex_) {
    if (count_ == 0) return false;
    std::optional<T>& slot = slots_[head_];
    take(std::move(*slot));
    slot.reset();
    head_ = (head_ + 1) % slots_.size();
    --count_;
    ++received_;
    return true;
  }

  // The values wait in a ring of slots that grows (up to the room of the channel) as it is needed
  // and is then reused: no allocation per value. put(std::optional<T>& slot) fills the slot.
  template <class Put>
  void PushBack(Put&& put) REQUIRES(mutex_) {
    if (count_ == slots_.size()) Grow();
    put(slots_[(head_ + count_) % slots_.size()]);
    ++count_;
  }
  void PopBack() REQUIRES(mutex_) {
    --count_;
    slots_[(head_ + count_) % slots_.size()].reset();
  }
  void Grow() REQUIRES(mutex_) {
    const std::size_t room = capacity_ == 0 ? 1 : capacity_;
    std::vector<std::optional<T>> grown(
        std::min(room, std::max<std::size_t>(4, 2 * slots_.size())));
    for (std::size_t k = 0; k < count_; ++k) {
      grown[k].emplace(std::move(*slots_[(head_ + k) % slots_.size()]));
    }
    slots_ = std::move(grown);
    head_ = 0;
  }

  // A link of another channel would leave this one's waiters asleep when its token fires.
  void CheckLink([[maybe_unused]] const StopLink& link) const { assert(link.channel_ == this); }

  void WakeAll() {
    queued_.NotifyAll();
    taken_.NotifyAll();
  }

  const std::size_t capacity_;
  mutable syncutil::Mutex mutex_;
  syncutil::CondVar queued_;  // receivers wait here for a value; with mutex_
  syncutil::CondVar taken_;   // senders wait here for room or for their hand-over; with mutex_
  std::vector<std::optional<T>> slots_ GUARDED_BY(mutex_);  // the ring
  std::size_t head_ GUARDED_BY(mutex_) = 0;                 // slot of the front value
  std::size_t count_ GUARDED_BY(mutex_) = 0;                // values waiting
  std::uint64_t sent_ GUARDED_BY(mutex_) = 0;
  std::uint64_t received_ GUARDED_BY(mutex_) = 0;
  std::size_t sendersWaiting_ GUARDED_BY(mutex_) = 0;  // in SendAwake, waiting for room
  bool closed_ GUARDED_BY(mutex_) = false;
};

}  // namespace position::channel
