#include "shared/channel/channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace position::channel {
namespace {

using namespace std::chrono_literals;

// Gives a thread that should be blocked the chance to run past its block if it were not.
void Settle() { std::this_thread::sleep_for(20ms); }

// Waits until a sender waits for room in `ch`; false when none did within a generous limit.
bool SenderWaits(const Channel<int>& ch) {
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  while (ch.SendersWaiting() == 0) {
    if (std::chrono::steady_clock::now() >= giveUp) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(Channel, KeepsOrderAndHoldsCapacityWithoutWaiting) {
  Channel<std::string> ch(3);
  EXPECT_TRUE(ch.Send("a"));
  EXPECT_TRUE(ch.Send("b"));
  EXPECT_TRUE(ch.TrySend("c"));
  EXPECT_FALSE(ch.TrySend("d"));  // full
  EXPECT_EQ(ch.Size(), 3u);
  EXPECT_EQ(*ch.Receive(), "a");
  EXPECT_EQ(*ch.Receive(), "b");
  EXPECT_EQ(*ch.Receive(), "c");
  EXPECT_FALSE(ch.ReceiveFor(1ms).has_value());
}

// The values wait in storage that is reused round and round and grows while values wait: the order
// holds across the wrap and across growing with the front anywhere.
TEST(Channel, KeepsOrderWhileItsStorageWrapsAndGrows) {
  Channel<std::string> ch(40);
  int next = 0;
  int expected = 0;
  // Bursts of different lengths, each partly drained: the front moves and the storage grows from
  // a few values to forty (full once).
  for (const auto& [send, take] : std::vector<std::pair<int, int>>{
           {3, 2}, {5, 4}, {9, 1}, {6, 10}, {20, 5}, {12, 30}, {37, 36}, {7, 11}}) {
    for (int k = 0; k < send; ++k) ASSERT_TRUE(ch.TrySend(std::to_string(next++)));
    if (ch.Size() == 40) {
      EXPECT_FALSE(ch.TrySend("over"));  // full
    }
    for (int k = 0; k < take; ++k) {
      const std::optional<std::string> value = ch.Receive();
      ASSERT_TRUE(value.has_value());
      EXPECT_EQ(*value, std::to_string(expected++));
    }
    EXPECT_EQ(ch.Size(), static_cast<size_t>(next - expected));
  }
  EXPECT_EQ(next, expected);
}

TEST(Channel, FullChannelMakesTheSenderWaitForRoom) {
  Channel<int> ch(2);
  ASSERT_TRUE(ch.Send(1));
  ASSERT_TRUE(ch.Send(2));
  std::atomic<bool> sent{false};
  std::jthread sender([&] {
    EXPECT_TRUE(ch.Send(3));
    sent = true;
  });
  ASSERT_TRUE(SenderWaits(ch));
  EXPECT_FALSE(sent.load());
  EXPECT_EQ(*ch.Receive(), 1);
  sender.join();
  EXPECT_TRUE(sent.load());
  EXPECT_EQ(ch.SendersWaiting(), 0u);
  EXPECT_EQ(*ch.Receive(), 2);
  EXPECT_EQ(*ch.Receive(), 3);
}

TEST(Channel, HandOverWaitsUntilTheValueIsTaken) {
  Channel<int> ch(0);
  EXPECT_FALSE(ch.TrySend(1));  // nobody to hand over to without waiting
  std::atomic<bool> sent{false};
  std::jthread sender([&] {
    EXPECT_TRUE(ch.Send(7));
    sent = true;
  });
  Settle();
  EXPECT_FALSE(sent.load());  // queued is not enough: it must be taken
  EXPECT_EQ(*ch.Receive(), 7);
  sender.join();
  EXPECT_TRUE(sent.load());
  EXPECT_EQ(ch.Size(), 0u);
}

TEST(Channel, HandOverSenderThatGivesUpWithdrawsItsValue) {
  Channel<int> ch(0);
  std::stop_source stop;
  std::atomic<int> result{-1};
  std::jthread sender([&] { result = ch.Send(5, stop.get_token()) ? 1 : 0; });
  Settle();
  stop.request_stop();
  sender.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_FALSE(ch.ReceiveFor(5ms).has_value());  // the value was not left behind
  // The channel still works for the next pair.
  std::jthread next([&] { EXPECT_TRUE(ch.Send(6)); });
  EXPECT_EQ(*ch.Receive(), 6);
}

TEST(Channel, StopTokenEndsAWaitingSender) {
  Channel<int> ch(1);
  ASSERT_TRUE(ch.Send(1));
  std::stop_source stop;
  std::atomic<int> result{-1};
  std::jthread sender([&] { result = ch.Send(2, stop.get_token()) ? 1 : 0; });
  ASSERT_TRUE(SenderWaits(ch));
  stop.request_stop();
  sender.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(ch.SendersWaiting(), 0u);
  EXPECT_EQ(*ch.Receive(), 1);
  EXPECT_FALSE(ch.ReceiveFor(1ms).has_value());  // 2 was not delivered
}

TEST(Channel, StopTokenEndsAWaitingReceiver) {
  for (std::size_t capacity : {0u, 4u}) {
    Channel<int> ch(capacity);
    std::jthread receiver(
        [&](std::stop_token stop) { EXPECT_FALSE(ch.Receive(stop).has_value()); });
    Settle();
    receiver.request_stop();
    receiver.join();
  }
}

TEST(Channel, CloseWakesEveryoneAndLetsReceiversDrain) {
  Channel<int> ch(1);
  ASSERT_TRUE(ch.Send(1));
  std::atomic<int> senderResult{-1};
  std::jthread sender([&] { senderResult = ch.Send(2) ? 1 : 0; });
  ASSERT_TRUE(SenderWaits(ch));
  ch.Close();
  sender.join();
  EXPECT_EQ(senderResult.load(), 0);
  EXPECT_FALSE(ch.Send(3));
  EXPECT_FALSE(ch.TrySend(3));
  EXPECT_EQ(*ch.Receive(), 1);  // queued before the close
  EXPECT_FALSE(ch.Receive().has_value());

  Channel<int> empty(0);
  std::jthread receiver([&] { EXPECT_FALSE(empty.Receive().has_value()); });
  Settle();
  empty.Close();
}

TEST(Channel, CloseDuringHandOverReportsWhetherTheValueWasTaken) {
  Channel<int> ch(0);
  std::atomic<int> result{-1};
  std::jthread sender([&] { result = ch.Send(9) ? 1 : 0; });
  Settle();
  ch.Close();
  sender.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_FALSE(ch.Receive().has_value());  // withdrawn, not left for a receiver
}

TEST(Channel, MoveOnlyValues) {
  Channel<std::unique_ptr<int>> ch(1);
  ASSERT_TRUE(ch.Send(std::make_unique<int>(4)));
  EXPECT_EQ(**ch.Receive(), 4);
}

// A value made in its slot arrives in order among moved-in ones; on a closed channel nothing is
// made.
TEST(Channel, SendMadeFillsAFreshValueInItsSlot) {
  Channel<std::vector<int>> ch(2);
  std::stop_source stop;
  const Channel<std::vector<int>>::StopLink link(ch, stop.get_token());
  ASSERT_TRUE(ch.Send(std::vector<int>{1}, link));
  ASSERT_TRUE(ch.SendMade(link, [](std::vector<int>& v) {
    EXPECT_TRUE(v.empty());
    v.push_back(2);
  }));
  EXPECT_EQ(*ch.Receive(), std::vector<int>{1});
  EXPECT_EQ(*ch.Receive(), std::vector<int>{2});
  ch.Close();
  bool made = false;
  EXPECT_FALSE(ch.SendMade(link, [&](std::vector<int>&) { made = true; }));
  EXPECT_FALSE(made);
}

// One stop link serves every wait of a task: values pass through many waits, and the stop still
// ends the wait in progress, of a receiver and of a sender, at any capacity.
TEST(ChannelConcurrency, StopLinkServesManyWaitsAndEndsTheOneInProgress) {
  for (std::size_t capacity : {0u, 1u, 4u}) {
    SCOPED_TRACE("capacity " + std::to_string(capacity));
    Channel<std::string> ch(capacity);
    std::vector<std::string> received;
    std::atomic<bool> receiverDone{false};
    std::jthread receiver([&](std::stop_token stop) {
      const Channel<std::string>::StopLink link(ch, stop);
      while (ch.ReceiveWith(link, [&](std::string&& v) { received.push_back(std::move(v)); })) {
      }
      receiverDone = true;
    });
    std::stop_source senderStop;
    std::atomic<int> lastSend{-1};
    std::jthread sender([&] {
      const Channel<std::string>::StopLink link(ch, senderStop.get_token());
      // Every other value is made in its slot.
      for (int i = 0; i < 50; ++i) {
        const std::string value = "value " + std::to_string(i);
        ASSERT_TRUE(i % 2 == 0 ? ch.Send(std::string(value), link)
                               : ch.SendMade(link, [&](std::string& slot) { slot = value; }));
      }
      Settle();  // the receiver has taken everything and waits again
      receiver.request_stop();
      receiver.join();
      // Nobody receives any more: a hand-over waits at once, a queue once it is full.
      bool sent = true;
      for (std::size_t k = 0; sent && k <= capacity; ++k) sent = ch.Send("late", link);
      lastSend = sent ? 1 : 0;
    });
    while (!receiverDone) std::this_thread::sleep_for(1ms);
    Settle();  // the sender now waits for room or for its hand-over
    senderStop.request_stop();
    sender.join();
    EXPECT_EQ(lastSend.load(), 0);
    ASSERT_EQ(received.size(), 50u);
    for (int i = 0; i < 50; ++i)
      EXPECT_EQ(received[static_cast<size_t>(i)], "value " + std::to_string(i));
    EXPECT_EQ(ch.Size(), capacity);  // a hand-over withdrew its value; a queue kept what fit
  }
}

// Many senders and receivers: every value arrives exactly once, whatever the capacity.
TEST(ChannelConcurrency, EveryValueArrivesExactlyOnce) {
  for (std::size_t capacity : {0u, 1u, 20u}) {
    SCOPED_TRACE("capacity " + std::to_string(capacity));
    Channel<int> ch(capacity);
    constexpr int kSenders = 4, kReceivers = 3, kPerSender = 2000;
    std::vector<std::vector<int>> got(kReceivers);
    {
      std::vector<std::jthread> receivers;
      for (int r = 0; r < kReceivers; ++r) {
        receivers.emplace_back([&, r] {
          while (auto v = ch.Receive()) got[r].push_back(*v);
        });
      }
      {
        std::vector<std::jthread> senders;
        for (int s = 0; s < kSenders; ++s) {
          senders.emplace_back([&, s] {
            for (int i = 0; i < kPerSender; ++i) ASSERT_TRUE(ch.Send(s * kPerSender + i));
          });
        }
      }
      ch.Close();
    }
    std::vector<int> all;
    for (const auto& g : got) all.insert(all.end(), g.begin(), g.end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), std::size_t{kSenders * kPerSender});
    for (int i = 0; i < kSenders * kPerSender; ++i) ASSERT_EQ(all[i], i);
  }
}

// Senders that give up at random while a receiver takes: a value is received exactly when its
// Send reported success.
TEST(ChannelConcurrency, HandOverSuccessMeansTaken) {
  Channel<int> ch(0);
  constexpr int kSenders = 4, kPerSender = 500;
  std::vector<std::vector<int>> delivered(kSenders);
  std::vector<int> received;
  {
    std::jthread receiver([&](std::stop_token stop) {
      while (auto v = ch.Receive(stop)) received.push_back(*v);
    });
    {
      std::vector<std::jthread> senders;
      for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
          for (int i = 0; i < kPerSender; ++i) {
            std::stop_source giveUp;
            std::jthread stopper([&] {
              if (i % 3 == 0) giveUp.request_stop();
            });
            const int value = s * kPerSender + i;
            if (ch.Send(value, giveUp.get_token())) delivered[s].push_back(value);
          }
        });
      }
    }
    receiver.request_stop();
  }
  std::vector<int> want;
  for (const auto& d : delivered) want.insert(want.end(), d.begin(), d.end());
  std::sort(want.begin(), want.end());
  std::sort(received.begin(), received.end());
  EXPECT_EQ(received, want);
  EXPECT_GT(received.size(), 0u);
}

}  // namespace
}  // namespace position::channel
