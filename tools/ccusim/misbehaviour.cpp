#include "tools/ccusim/misbehaviour.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "pkg/fdio/write_all.h"

namespace ccusim {
namespace {

constexpr std::size_t kGarbageBurst = 2048;
constexpr auto kGarbagePause = std::chrono::milliseconds(100);
constexpr std::size_t kTextChunk = 1024;
constexpr auto kTextPause = std::chrono::milliseconds(20);

// Blocks until the client closes the connection or it fails; what the client sends is dropped.
void WaitForClose(int fd) {
  char buffer[256];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
  }
}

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
  for (std::size_t i = 0; i < size; ++i) text[i] = kText[(offset + i) % kText.size()];
  return text;
}

std::string HalfSentence(const Recording& recording) {
  const std::string& cycle = recording.cycles.front();
  const std::size_t lineEnd = cycle.find_first_of("*\r\n");
  return cycle.substr(
      0, std::max<std::size_t>(1, (lineEnd == std::string::npos ? cycle.size() : lineEnd) / 2));
}

void Misbehave(int fd, Misbehaviour misbehaviour, const Recording& recording) {
  switch (misbehaviour) {
    case Misbehaviour::None:
    case Misbehaviour::Stall:
      WaitForClose(fd);
      break;
    case Misbehaviour::Garbage: {
      std::mt19937 rng(std::random_device{}());
      while (fdio::SendAll(fd, GarbageBurst(rng, kGarbageBurst)))
        std::this_thread::sleep_for(kGarbagePause);
      break;
    }
    case Misbehaviour::NoDollar:
      for (std::size_t sent = 0; fdio::SendAll(fd, TextWithoutDollar(kTextChunk, sent));
           sent += kTextChunk) {
        std::this_thread::sleep_for(kTextPause);
      }
      break;
    case Misbehaviour::Half:
      (void)fdio::SendAll(fd, HalfSentence(recording));
      break;
  }
  ::close(fd);
}

}  // namespace ccusim
