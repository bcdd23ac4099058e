#include "shared/nmea/framing.h"

#include <bit>
#include <cstdint>
#include <tuple>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "shared/nmea/text.h"
#include "shared/stringutil/text_case.h"
#include "shared/stringutil/unicode_space.h"

namespace position::nmea {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The field text of a sentence: from `p` (after the start character) to the first asterisk before
// `end`, with the XOR of its bytes. Calls onCommas(block, bits) for its commas in order: bit k of
// `bits` (a sixteen-bit mask) stands for a comma at block + k.
struct FieldScan {
  const char* star = nullptr;  // the first asterisk; nullptr: none
  unsigned char sum = 0;
};

#if defined(__SSE2__)
// The XOR of the eight bytes of `words`.
unsigned char Folded(std::uint64_t words) {
  words ^= words >> 32;
  words ^= words >> 16;
  words ^= words >> 8;
  return static_cast<unsigned char>(words);
}

// Sixteen zero bytes, sixteen 0xFF and sixteen zero bytes: sixteen bytes read from it at an offset
// are a mask of the lanes from one lane on or up to one lane.
alignas(16) constexpr unsigned char kLaneWindow[48] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};

// Lanes `from` to `to` (excluded) of the sixteen bytes `bytes` read at `block`: their commas to
// onCommas and their bytes XORed into `blocks`.
template <class OnCommas>
[[gnu::always_inline]] inline void TakeLanes(const char* block, __m128i bytes, unsigned from,
                                             unsigned to, __m128i& blocks, OnCommas&& onCommas) {
  const __m128i mask =
      _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kLaneWindow + 16 - from)),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLaneWindow + 32 - to)));
  blocks = _mm_xor_si128(blocks, _mm_and_si128(bytes, mask));
  const auto commas = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(',')), mask)));
  if (commas != 0) onCommas(block, commas);
}
#endif

// The field text byte by byte: for texts shorter than a block, and the whole pass where SSE2 is
// missing.
template <class OnCommas>
FieldScan ScanBytes(const char* p, const char* const end, OnCommas&& onCommas) {
  unsigned char sum = 0;
  for (; p != end; ++p) {
    if (*p == '*') return FieldScan{p, sum};
    sum ^= static_cast<unsigned char>(*p);
    if (*p == ',') onCommas(p, 1u);
  }
  return FieldScan{nullptr, sum};
}

#if defined(__SSE2__)
// Sixteen bytes at a time (every x86-64 has SSE2): a comparison with sixteen asterisks ends the
// pass at the first one, a comparison with sixteen commas gives a bit for each comma, and the
// blocks are XORed together. What is left after the last whole block is read as the last sixteen
// bytes of the text with the lanes already read masked off, so no byte outside the text is read.
// Through the daemon a sentence costs 1,875 instructions with it and 2,369 with the byte loop
// alone (callgrind, scripts/bench-daemon.sh --callgrind-only).
template <class OnCommas>
FieldScan ScanBlocks(const char* p, const char* const end, OnCommas&& onCommas) {
  const __m128i stars = _mm_set1_epi8('*');
  __m128i blocks = _mm_setzero_si128();
  auto fold = [&blocks] {
    return Folded(
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(blocks)) ^
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(blocks, blocks))));
  };
  for (; end - p >= 16; p += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto starBits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, stars)));
    if (starBits != 0) {
      const auto star = static_cast<unsigned>(std::countr_zero(starBits));
      TakeLanes(p, block, 0, star, blocks, onCommas);
      return FieldScan{p + star, fold()};
    }
    blocks = _mm_xor_si128(blocks, block);
    const auto commas =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(','))));
    if (commas != 0) onCommas(p, commas);
  }
  if (p == end) return FieldScan{nullptr, fold()};
  // The last sixteen bytes, of which the first `skip` were read in the last whole block.
  const char* const last = end - 16;
  const auto skip = static_cast<unsigned>(p - last);
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last));
  const unsigned starBits =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, stars))) >> skip << skip;
  if (starBits != 0) {
    const auto star = static_cast<unsigned>(std::countr_zero(starBits));
    TakeLanes(last, block, skip, star, blocks, onCommas);
    return FieldScan{last + star, fold()};
  }
  TakeLanes(last, block, skip, 16, blocks, onCommas);
  return FieldScan{nullptr, fold()};
}
#endif

template <class OnCommas>
FieldScan ScanFieldText(const char* p, const char* const end, OnCommas&& onCommas) {
#if defined(__SSE2__)
  if (end - p >= 16) return ScanBlocks(p, end, onCommas);
#endif
  return ScanBytes(p, end, onCommas);
}

// `raw` without surrounding white space. Nearly every sentence has none: it starts with its start
// character and ends in a checksum digit, which is seen without the general trimming.
std::string_view Trimmed(std::string_view raw) {
  if (!raw.empty() && (raw.front() == '$' || raw.front() == '!')) {
    const auto last = static_cast<unsigned char>(raw.back());
    if (last > ' ' && last < 0x80) return raw;
  }
  return stringutil::TrimUnicodeSpace(raw);
}

// Nothing when `received` is the checksum `sum` in another of its forms than two upper-case
// digits (one digit below 16, lower case), else the mismatch error. Out of line: the usual
// sentence has the usual form, and the good path builds no error.
[[gnu::noinline]] std::optional<errors::Error> UnusualChecksum(std::string_view received,
                                                               unsigned char sum) {
  const char padded[2] = {kHexDigits[sum >> 4], kHexDigits[sum & 15]};
  const std::string_view paddedForm(padded, 2);
  const std::string_view plainForm = sum < 16 ? paddedForm.substr(1) : paddedForm;
  if (stringutil::EqualsIgnoreCase(received, plainForm) ||
      stringutil::EqualsIgnoreCase(received, paddedForm)) {
    return std::nullopt;
  }
  return errors::Error(Concat("", {"nmea: sentence checksum mismatch [", paddedForm, "] != [",
                                   stringutil::ToUpper(received), "]"}));
}

}  // namespace

std::optional<errors::Error> FrameSentence(std::string_view raw, FramedSentence& framed) {
  const std::string_view s = Trimmed(raw);
  if (s.empty() || (s.front() != '$' && s.front() != '!')) {
    return errors::Error("nmea: sentence does not start with a '$' or '!'");
  }
  // Each comma ends the part before it, the address first, then the data fields. A part is stored
  // as its comma is met while there are at most kMaxFields data fields (one block more fits in
  // the room); past that the commas are only counted.
  const char* partStart = s.data() + 1;
  size_t count = 0;  // parts ended by a comma
  std::string_view* const parts = framed.parts.data();
  auto onCommas = [&](const char* block, unsigned bits) {
    if (count > FramedSentence::kMaxFields + 1) {
      count += static_cast<size_t>(std::popcount(bits));
      return;
    }
    // In locals: the stores to the parts are not taken to change them.
    size_t n = count;
    const char* start = partStart;
    for (; bits != 0; bits &= bits - 1) {
      const char* const comma = block + std::countr_zero(bits);
      parts[n++] = std::string_view(start, static_cast<size_t>(comma - start));
      start = comma + 1;
    }
    count = n;
    partStart = start;
  };
  const FieldScan scan = ScanFieldText(s.data() + 1, s.data() + s.size(), onCommas);
  if (scan.star == nullptr) {
    return errors::Error("nmea: sentence does not contain checksum separator");
  }
  // The last part ends at the asterisk; there are as many data fields as commas.
  if (count <= FramedSentence::kMaxFields) {
    parts[count] = std::string_view(partStart, static_cast<size_t>(scan.star - partStart));
  }
  framed.fieldCount = count;
  std::tie(framed.talker, framed.type) = SplitAddress(parts[0]);
  framed.raw = s;
  const std::string_view received(scan.star + 1,
                                  static_cast<size_t>(s.data() + s.size() - scan.star - 1));
  const unsigned char sum = scan.sum;
  if (received.size() == 2 && received[0] == kHexDigits[sum >> 4] &&
      received[1] == kHexDigits[sum & 15]) {
    return std::nullopt;
  }
  return UnusualChecksum(received, sum);
}

}  // namespace position::nmea
