// libFuzzer target for the sentence cutter of the antenna reader: any byte stream, cut in any
// pieces, gives the same sentences and drop reports as the whole stream in one piece, and no
// text handed over is longer than the cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "source/ccutcpclient/sentence_cutter.h"

namespace position {
namespace {

// Sentences as hashes and lengths: comparing them is enough, and far cheaper than copies.
struct Cut {
  std::vector<std::pair<std::uint64_t, std::size_t>> sentences;
  int overflows = 0;
  bool awaitingChecksum = false;
  bool operator==(const Cut&) const = default;
};

// Cuts `stream` fed in pieces whose lengths come from `lengths` (cycled; 0 counts as 1).
Cut CutInPieces(std::string_view stream, std::string_view lengths) {
  Cut out;
  ccutcpclient::SentenceCutter cutter;
  std::size_t at = 0, k = 0;
  while (at < stream.size()) {
    std::size_t n =
        lengths.empty() ? stream.size() : static_cast<unsigned char>(lengths[k++ % lengths.size()]);
    if (n == 0) n = 1;
    const std::string_view piece = stream.substr(at, n);
    cutter.Feed(
        piece,
        [&](std::string_view s) {
          if (s.size() > ccutcpclient::SentenceCutter::kMaxText) std::abort();
          std::uint64_t h = 1469598103934665603ull;  // FNV-1a
          for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
          out.sentences.emplace_back(h, s.size());
        },
        [&] { ++out.overflows; });
    at += piece.size();
  }
  out.awaitingChecksum = cutter.AwaitingChecksum();
  return out;
}

}  // namespace
}  // namespace position

// Input: one byte L, then L bytes of piece lengths, then the stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace position;
  if (size == 0) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::size_t lengthsSize =
      std::min<std::size_t>(static_cast<unsigned char>(all[0]), size - 1);
  const std::string_view lengths = all.substr(1, lengthsSize);
  const std::string_view stream = all.substr(1 + lengthsSize);

  const Cut whole = CutInPieces(stream, {});
  if (CutInPieces(stream, lengths) != whole) std::abort();
  if (CutInPieces(stream, std::string_view("\x01", 1)) != whole) std::abort();  // byte by byte
  return 0;
}
