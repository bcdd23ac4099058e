#include "position/internal/hal/ccutcpclient/nmea/sentence.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pkg/stringutil/text_case.h"
#include "pkg/stringutil/unicode_space.h"
#include "position/internal/hal/ccutcpclient/nmea/utils.h"

namespace nmea {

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
// onComma(position) for every comma among them in order. Eight bytes at a time: the words are XORed
// together and Folded at the end, and a byte equal to the comma becomes zero under XOR with commas,
// whose high bit is found without carries between bytes (little-endian machines; elsewhere byte by
// byte).
template <class OnComma>
unsigned char XorAndCommas(const char* p, const char* const end, std::uint64_t words,
                           OnComma&& onComma) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kCommas = 0x2C2C2C2C2C2C2C2CULL;
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    for (; end - p >= 8; p += 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      words ^= w;
      const std::uint64_t x = w ^ kCommas;
      std::uint64_t zeros = ~(((x & kLow7) + kLow7) | x | kLow7);
      for (; zeros != 0; zeros &= zeros - 1) onComma(p + (std::countr_zero(zeros) >> 3));
    }
  }
  unsigned char sum = Folded(words);
  for (; p != end; ++p) {
    sum ^= static_cast<unsigned char>(*p);
    if (*p == ',') onComma(p);
  }
  return sum;
}

// The field text of a sentence: from `p` (after the start character) to the first asterisk before
// `end`, with the XOR of its bytes. Calls onComma(position) for every comma of it in order.
struct FieldScan {
  const char* star = nullptr;  // the first asterisk; nullptr: none
  unsigned char sum = 0;
};

// One pass, sixteen bytes at a time with SSE2 (every x86-64 has it): a comparison with sixteen
// asterisks ends the pass at the first one, a comparison with sixteen commas gives a bit for each
// comma, and the blocks are XORed together. The bytes after the last whole block are read one by
// one up to the asterisk, or, where it was in a block, as xorAndCommas reads them. Elsewhere the
// asterisk is searched for first.
template <class OnComma>
FieldScan ScanFieldText(const char* p, const char* const end, OnComma&& onComma) {
#if defined(__SSE2__)
  const __m128i commas = _mm_set1_epi8(',');
  const __m128i stars = _mm_set1_epi8('*');
  __m128i blocks = _mm_setzero_si128();
  const char* star = nullptr;
  for (; end - p >= 16; p += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto starBits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, stars)));
    if (starBits != 0) {
      star = p + std::countr_zero(starBits);
      break;
    }
    blocks = _mm_xor_si128(blocks, block);
    auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, commas)));
    for (; found != 0; found &= found - 1) onComma(p + std::countr_zero(found));
  }
  const std::uint64_t words =
      static_cast<std::uint64_t>(_mm_cvtsi128_si64(blocks)) ^
      static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(blocks, blocks)));
  if (star != nullptr) return FieldScan{star, XorAndCommas(p, star, words, onComma)};
  // Fewer than sixteen bytes left: usually the last field and the asterisk a few bytes on.
  unsigned char sum = Folded(words);
  for (; p != end; ++p) {
    if (*p == '*') return FieldScan{p, sum};
    sum ^= static_cast<unsigned char>(*p);
    if (*p == ',') onComma(p);
  }
  return FieldScan{nullptr, sum};
#else
  const auto* const star = static_cast<const char*>(std::memchr(p, '*', end - p));
  if (star == nullptr) return FieldScan{};
  return FieldScan{star, XorAndCommas(p, star, 0, onComma)};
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

// Whether `received` is the checksum `sum` in one of its two forms, any case.
bool ChecksumMatches(std::string_view received, unsigned char sum, std::string_view paddedForm) {
  // The usual form, two upper-case digits, compared directly.
  if (received.size() == 2 && received[0] == paddedForm[0] && received[1] == paddedForm[1]) {
    return true;
  }
  const std::string_view plainForm = sum < 16 ? paddedForm.substr(1) : paddedForm;
  return stringutil::EqualsIgnoreCase(received, plainForm) ||
         stringutil::EqualsIgnoreCase(received, paddedForm);
}

// The error of a checksum that does not match, out of line: the good path builds no error.
[[gnu::noinline]] errors::Error ChecksumMismatch(std::string_view paddedForm,
                                                 std::string_view received) {
  return errors::Error(Concat("", {"nmea: sentence checksum mismatch [", paddedForm, "] != [",
                                   stringutil::ToUpper(received), "]"}));
}

// The framing checks shared by ParseSentence and FrameSentence: start character, separator and
// checksum, in this order. Fills `frame` when they pass; calls onComma(position) for every comma
// of the field text on the way (also when a check then fails).
template <class OnComma>
std::optional<errors::Error> CheckFrame(std::string_view raw, Frame& frame, OnComma&& onComma) {
  const std::string_view s = Trimmed(raw);
  if (s.empty() || (s.front() != '$' && s.front() != '!')) {
    return errors::Error("nmea: sentence does not start with a '$' or '!'");
  }
  const FieldScan scan = ScanFieldText(s.data() + 1, s.data() + s.size(), onComma);
  if (scan.star == nullptr) {
    return errors::Error("nmea: sentence does not contain checksum separator");
  }
  const auto separator = static_cast<size_t>(scan.star - s.data());
  frame = Frame{s, s.substr(1, separator - 1), s.substr(separator + 1)};
  const unsigned char sum = scan.sum;
  const char padded[2] = {kHexDigits[sum >> 4], kHexDigits[sum & 15]};
  const std::string_view paddedForm(padded, 2);
  if (!ChecksumMatches(frame.received, sum, paddedForm))
    return ChecksumMismatch(paddedForm, frame.received);
  return std::nullopt;
}

// Talker and type of the address field of `fieldText`, which ends at the first of its `count`
// commas.
std::pair<std::string_view, std::string_view> AddressOf(std::string_view fieldText,
                                                        const char* const* commas, size_t count) {
  const char* const end = count == 0 ? fieldText.data() + fieldText.size() : commas[0];
  return ParsePrefix(
      std::string_view(fieldText.data(), static_cast<size_t>(end - fieldText.data())));
}

// Calls onField(view) for each data field, cut at the `count` commas in `commas`; commas[count]
// is the end of the field text.
template <class OnField>
void CutFields(const char* const* commas, size_t count, OnField&& onField) {
  for (size_t k = 0; k < count; ++k) {
    const char* const from = commas[k] + 1;
    onField(std::string_view(from, static_cast<size_t>(commas[k + 1] - from)));
  }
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

std::pair<std::string_view, std::string_view> ParsePrefix(std::string_view address) {
  if (address.starts_with("PMTK")) return {address.substr(0, 4), address.substr(4)};
  if (address.starts_with('P')) return {address.substr(0, 1), address.substr(1)};
  if (address.size() >= 2) return {address.substr(0, 2), address.substr(2)};
  return {address, {}};
}

errors::Result<BaseSentence> ParseSentence(std::string_view raw) {
  Frame frame;
  std::vector<const char*> commas;
  if (auto err = CheckFrame(raw, frame, [&](const char* c) { commas.push_back(c); })) {
    return *std::move(err);
  }
  BaseSentence sentence;
  const size_t count = commas.size();
  commas.push_back(frame.fieldText.data() + frame.fieldText.size());
  sentence.fields.reserve(count);
  CutFields(commas.data(), count, [&](std::string_view f) { sentence.fields.emplace_back(f); });
  std::tie(sentence.talker, sentence.type) = AddressOf(frame.fieldText, commas.data(), count);
  sentence.checksum = stringutil::ToUpper(frame.received);
  sentence.raw = frame.text;
  return sentence;
}

std::optional<errors::Error> FrameSentence(std::string_view raw, SentenceView& view) {
  Frame frame;
  // The commas of the address and of up to kMaxFields data fields (more are only counted), and the
  // end of the field text after them.
  const char* commas[SentenceView::kMaxFields + 2];
  size_t count = 0;
  auto onComma = [&](const char* c) {
    if (count <= SentenceView::kMaxFields) commas[count] = c;
    ++count;
  };
  if (auto err = CheckFrame(raw, frame, onComma)) return err;
  view.tooManyFields = count > SentenceView::kMaxFields;
  size_t fields = 0;
  if (!view.tooManyFields) {
    commas[count] = frame.fieldText.data() + frame.fieldText.size();
    CutFields(commas, count, [&](std::string_view f) { view.fields[fields++] = f; });
  }
  view.fieldCount = fields;
  std::tie(view.talker, view.type) = AddressOf(frame.fieldText, commas, count);
  view.raw = frame.text;
  return std::nullopt;
}

}  // namespace nmea
