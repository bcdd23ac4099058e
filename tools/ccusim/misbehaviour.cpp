/*
 * Maps the --misbehave names to Misbehaviour and builds a fakeccu script for each. Garbage and
 * NoDollar send a freshly made chunk, pause, then loop. Their generator state sits in a shared_ptr
 * captured by the lambda, so clients served from copies of one script share one random source or
 * one offset counter. Half sends the start of the recording's first sentence and closes, while
 * None and Stall only hold the connection.
 */
#include "tools/ccusim/misbehaviour.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

#include "shared/sync/mutex.h"
#include "shared/sync/thread_annotations.h"

namespace position::ccusim {
namespace {

// About 2048 bytes per 100 ms of garbage, and 1024 characters per 20 ms of text, not counting the
// time to send.
constexpr std::size_t kGarbageBurst = 2048;
constexpr auto kGarbagePause = std::chrono::milliseconds(100);
constexpr std::size_t kTextChunk = 1024;
constexpr auto kTextPause = std::chrono::milliseconds(20);

// One random source for the clients of a port, which are served on threads of their own.
struct SharedRng {
  syncutil::Mutex mutex;
  // Seeded once from random_device. The mutex is needed because one mt19937 is drawn from by
  // several client threads.
  std::mt19937 rng GUARDED_BY(mutex){std::random_device{}()};
};

}  // namespace

std::optional<Misbehaviour> ParseMisbehaviour(std::string_view name) {
  if (name == "none") return Misbehaviour::None;
  if (name == "stall") return Misbehaviour::Stall;
  if (name == "garbage") return Misbehaviour::Garbage;
  if (name == "no-dollar") return Misbehaviour::NoDollar;
  if (name == "half") return Misbehaviour::Half;
  return std::nullopt;
}

std::string GarbageBurst(std::mt19937& rng, std::size_t size) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(byte(rng));
  return bytes;
}

std::string TextWithoutDollar(std::size_t size, std::size_t offset) {
  static constexpr std::string_view kText = "GPGGA,223745.00,3806.62964,N,12237.61382,W,2,12,0.54,";
  std::string text(size, ' ');
  // The index is taken modulo the text length from offset + i, so a chunk made at offset 1024
  // continues where the first 1024 characters ended.
  for (std::size_t i = 0; i < size; ++i) text[i] = kText[(offset + i) % kText.size()];
  return text;
}

std::string HalfSentence(const Recording& recording) {
  // Requires at least one cycle in the recording.
  const std::string& cycle = recording.cycles.front();
  // The first sentence ends at its first "*", CR or LF, and half of that length is kept, at least
  // 1. Example: 60 characters before "*" give the first 30.
  const std::size_t lineEnd = cycle.find_first_of("*\r\n");
  return cycle.substr(
      0, std::max<std::size_t>(1, (lineEnd == std::string::npos ? cycle.size() : lineEnd) / 2));
}

fakeccu::Script MisbehaviourScript(Misbehaviour misbehaviour, const Recording& recording) {
  switch (misbehaviour) {
    case Misbehaviour::None:
    case Misbehaviour::Stall:
      return {fakeccu::Hold()};
    case Misbehaviour::Garbage: {
      auto shared = std::make_shared<SharedRng>();
      return {fakeccu::SendMade([shared] {
                // The lock is held while the whole burst is drawn.
                syncutil::MutexLock lock(shared->mutex);
                return GarbageBurst(shared->rng, kGarbageBurst);
              }),
              fakeccu::Pause(kGarbagePause), fakeccu::Loop()};
    }
    case Misbehaviour::NoDollar: {
      // fetch_add returns the old count atomically, so concurrent clients get disjoint stretches
      // of the text.
      auto sent = std::make_shared<std::atomic<std::size_t>>(0);
      return {fakeccu::SendMade(
                  [sent] { return TextWithoutDollar(kTextChunk, sent->fetch_add(kTextChunk)); }),
              fakeccu::Pause(kTextPause), fakeccu::Loop()};
    }
    case Misbehaviour::Half:
      return {fakeccu::Send(HalfSentence(recording)), fakeccu::Close()};
  }
  // Reached only for a value outside the listed enumerators.
  return {fakeccu::Hold()};
}

}  // namespace position::ccusim
