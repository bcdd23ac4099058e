#include "shared/nmea/sentence.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "shared/nmea/utils.h"
#include "shared/stringutil/text_case.h"
#include "shared/stringutil/unicode_space.h"

namespace position::nmea {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The XOR of the eight bytes of `words`.
unsigned char Folded(std::uint64_t words) {
  words ^= words >> 32;
  words ^= words >> 16;
  words ^= words >> 8;
  return static_cast<unsigned char>(words);
}

// The XOR of the bytes from `p` to `end`, where no asterisk is, and of `words`; calls
// onCommas(comma, 1) for every comma among them in order. Eight bytes at a time: the words are
// XORed together and Folded at the end, and a byte equal to the comma becomes zero under XOR with
// commas, whose high bit is found without carries between bytes (little-endian machines; elsewhere
// byte by byte).
template <class OnCommas>
unsigned char XorAndCommas(const char* p, const char* const end, std::uint64_t words,
                           OnCommas&& onCommas) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kCommas = 0x2C2C2C2C2C2C2C2CULL;
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    for (; end - p >= 8; p += 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      words ^= w;
      const std::uint64_t x = w ^ kCommas;
      std::uint64_t zeros = ~(((x & kLow7) + kLow7) | x | kLow7);
      for (; zeros != 0; zeros &= zeros - 1) onCommas(p + (std::countr_zero(zeros) >> 3), 1u);
    }
  }
  unsigned char sum = Folded(words);
  for (; p != end; ++p) {
    sum ^= static_cast<unsigned char>(*p);
    if (*p == ',') onCommas(p, 1u);
  }
  return sum;
}

// The field text of a sentence: from `p` (after the start character) to the first asterisk before
// `end`, with the XOR of its bytes. Calls onCommas(block, bits) for its commas in order: bit k of
// `bits` (a sixteen-bit mask) stands for a comma at block + k.
struct FieldScan {
  const char* star = nullptr;  // the first asterisk; nullptr: none
  unsigned char sum = 0;
};

#if defined(__SSE2__)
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

// One pass, sixteen bytes at a time with SSE2 (every x86-64 has it): a comparison with sixteen
// asterisks ends the pass at the first one, a comparison with sixteen commas gives a bit for each
// comma, and the blocks are XORed together. What is left after the last whole block is read as the
// last sixteen bytes of the text with the lanes already read masked off; a text shorter than a
// block is read byte by byte. Elsewhere the asterisk is searched for first.
template <class OnCommas>
FieldScan ScanFieldText(const char* p, const char* const end, OnCommas&& onCommas) {
#if defined(__SSE2__)
  const char* const begin = p;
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
  if (p != begin) {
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
  // A text shorter than a block.
  unsigned char sum = 0;
  for (; p != end; ++p) {
    if (*p == '*') return FieldScan{p, sum};
    sum ^= static_cast<unsigned char>(*p);
    if (*p == ',') onCommas(p, 1u);
  }
  return FieldScan{nullptr, sum};
#else
  const auto* const star = static_cast<const char*>(std::memchr(p, '*', end - p));
  if (star == nullptr) return FieldScan{};
  return FieldScan{star, XorAndCommas(p, star, 0, onCommas)};
#endif
}

// A sentence that passed the framing checks, as parts of its trimmed text.
struct Frame {
  std::string_view text;       // the trimmed sentence
  std::string_view fieldText;  // between the start character and the first "*"
  std::string_view received;   // the checksum text after the first "*"
};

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

// The framing checks shared by ParseSentence and FrameSentence, of the trimmed sentence `s`: start
// character, separator and checksum, in this order. Fills `frame` when they pass; calls
// onCommas(block, bits) for the commas of the field text on the way (also when a check then
// fails).
template <class OnCommas>
std::optional<errors::Error> CheckFrame(std::string_view s, Frame& frame, OnCommas&& onCommas) {
  if (s.empty() || (s.front() != '$' && s.front() != '!')) {
    return errors::Error("nmea: sentence does not start with a '$' or '!'");
  }
  const FieldScan scan = ScanFieldText(s.data() + 1, s.data() + s.size(), onCommas);
  if (scan.star == nullptr) {
    return errors::Error("nmea: sentence does not contain checksum separator");
  }
  const auto separator = static_cast<size_t>(scan.star - s.data());
  frame = Frame{s, s.substr(1, separator - 1), s.substr(separator + 1)};
  const unsigned char sum = scan.sum;
  if (frame.received.size() == 2 && frame.received[0] == kHexDigits[sum >> 4] &&
      frame.received[1] == kHexDigits[sum & 15]) {
    return std::nullopt;
  }
  return UnusualChecksum(frame.received, sum);
}

}  // namespace

errors::Error NotSupportedError(std::string_view prefix) {
  return errors::Error(Concat("", {"nmea: sentence prefix '", prefix, "' not supported"}),
                       std::string(kNotSupportedKind), std::string(prefix));
}

std::optional<std::string> NotSupportedPrefix(const errors::Error& err) {
  const errors::Error* e = err.Find(kNotSupportedKind);
  if (e == nullptr) return std::nullopt;
  return e->Detail();
}

std::string Checksum(std::string_view s) {
  unsigned char sum = 0;
  for (char c : s) sum ^= static_cast<unsigned char>(c);
  if (sum < 16) return std::string(1, kHexDigits[sum]);
  return std::string{kHexDigits[sum >> 4], kHexDigits[sum & 15]};
}

errors::Result<BaseSentence> ParseSentence(std::string_view raw) {
  Frame frame;
  std::vector<const char*> commas;
  auto onCommas = [&](const char* block, unsigned bits) {
    for (; bits != 0; bits &= bits - 1) commas.push_back(block + std::countr_zero(bits));
  };
  if (auto err = CheckFrame(Trimmed(raw), frame, onCommas)) return *std::move(err);
  BaseSentence sentence;
  const char* const fieldTextEnd = frame.fieldText.data() + frame.fieldText.size();
  const char* const addressEnd = commas.empty() ? fieldTextEnd : commas.front();
  std::tie(sentence.talker, sentence.type) = ParsePrefix(std::string_view(
      frame.fieldText.data(), static_cast<size_t>(addressEnd - frame.fieldText.data())));
  commas.push_back(fieldTextEnd);
  sentence.fields.reserve(commas.size() - 1);
  for (size_t k = 0; k + 1 < commas.size(); ++k) {
    const char* const from = commas[k] + 1;
    sentence.fields.emplace_back(from, static_cast<size_t>(commas[k + 1] - from));
  }
  sentence.checksum = stringutil::ToUpper(frame.received);
  sentence.raw = frame.text;
  return sentence;
}

std::optional<errors::Error> FrameSentence(std::string_view raw, SentenceView& view) {
  const std::string_view s = Trimmed(raw);
  // Each comma ends the part before it, the address first, then the data fields. A part is stored
  // as its comma is met while there are at most kMaxFields data fields (one block more fits in
  // the view's room); past that the commas are only counted.
  const char* partStart = s.data() + 1;
  size_t count = 0;  // parts ended by a comma
  std::string_view* const parts = view.parts.data();
  auto onCommas = [&](const char* block, unsigned bits) {
    if (count > SentenceView::kMaxFields + 1) {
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
  Frame frame;
  if (auto err = CheckFrame(s, frame, onCommas)) return err;
  // The last part ends at the asterisk; there are as many data fields as commas.
  view.tooManyFields = count > SentenceView::kMaxFields;
  if (!view.tooManyFields) {
    const char* const fieldTextEnd = frame.fieldText.data() + frame.fieldText.size();
    parts[count] = std::string_view(partStart, static_cast<size_t>(fieldTextEnd - partStart));
  }
  view.fieldCount = view.tooManyFields ? 0 : count;
  std::tie(view.talker, view.type) = ParsePrefix(parts[0]);
  view.raw = frame.text;
  return std::nullopt;
}

}  // namespace position::nmea
