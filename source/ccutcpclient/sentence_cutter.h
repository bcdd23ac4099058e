// SentenceCutter: cuts NMEA sentences out of the CCU's byte stream, block by block, with the same
// result as reading it one byte at a time. A sentence runs from a dollar sign to the two characters
// after the next asterisk; nothing else (checksum, line end) is judged here.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace position::ccutcpclient {

// The first dollar sign or asterisk from `p` on, or `end`: sixteen bytes at a time with SSE2 (every
// x86-64 has it), the bytes after the last whole block one by one.
inline const char* NextMark(const char* p, const char* const end) {
#if defined(__SSE2__)
  const __m128i dollars = _mm_set1_epi8('$');
  const __m128i stars = _mm_set1_epi8('*');
  for (; end - p >= 16; p += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto marks = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(block, dollars), _mm_cmpeq_epi8(block, stars))));
    if (marks != 0) return p + std::countr_zero(marks);
  }
#endif
  for (; p != end; ++p) {
    if (*p == '$' || *p == '*') return p;
  }
  return end;
}

class SentenceCutter {
 public:
  // No NMEA sentence is longer than 82 characters; text that grows past this without a dollar sign
  // is dropped rather than kept without bound.
  static constexpr std::size_t kMaxText = 4096;

  // Feeds the next bytes of the stream. For each completed text calls onSentence(std::string_view)
  // (valid only during the call); each time accumulated text is dropped for its length calls
  // onOverflow().
  template <class OnSentence, class OnOverflow>
  void Feed(std::string_view bytes, OnSentence&& onSentence, OnOverflow&& onOverflow);

  // True while the two characters after an asterisk are still due.
  bool AwaitingChecksum() const { return checksumLeft_ > 0; }

 private:
  std::string text_;       // from the last dollar sign (or the stream's start) on, between blocks
  int checksumLeft_ = 0;   // checksum characters still due after an asterisk
  bool dropping_ = false;  // text overflowed; bytes are ignored until the next dollar sign
};

template <class OnSentence, class OnOverflow>
void SentenceCutter::Feed(std::string_view bytes, OnSentence&& onSentence,
                          OnOverflow&& onOverflow) {
  const char* const begin = bytes.data();
  const std::size_t n = bytes.size();
  // Every byte taken since the last dollar sign belongs to the text, so a text that began in this
  // block is the run of the block from `inBlock` to the byte at hand: it is handed over as a view
  // of the block, and copied into text_ only when the block ends. Otherwise the text is text_.
  const char* inBlock = nullptr;
  // Appends bytes [from, to), which follow the text, unless the text is being dropped; drops it
  // when it would grow past the cap.
  auto appendAny = [&](std::size_t from, std::size_t to) {
    if (dropping_) return;
    const std::size_t size =
        inBlock != nullptr ? static_cast<std::size_t>(begin + from - inBlock) : text_.size();
    if (size + (to - from) > kMaxText) {
      text_.clear();
      inBlock = nullptr;
      checksumLeft_ = 0;
      dropping_ = true;
      onOverflow();
      return;
    }
    if (inBlock == nullptr) text_.append(begin + from, to - from);
  };
  // The same, with the usual case inline: a text that began in this block and stays under the cap
  // has nothing to copy and nothing to drop.
  auto append = [&](std::size_t from, std::size_t to) {
    if (inBlock != nullptr && !dropping_ &&
        static_cast<std::size_t>(begin + to - inBlock) <= kMaxText) {
      return;
    }
    appendAny(from, to);
  };
  // The offset of the next dollar sign or asterisk at or after offset `i`, or n. A search ends at
  // the next mark, and the bytes up to it are taken before the next search.
  auto nextMark = [&](std::size_t i) {
    return static_cast<std::size_t>(NextMark(begin + i, begin + n) - begin);
  };
  std::size_t i = 0;
  while (i < n) {
    if (checksumLeft_ > 0) {
      // The two characters after an asterisk belong to the text whatever they are, a dollar sign
      // included.
      const std::size_t take = std::min<std::size_t>(checksumLeft_, n - i);
      checksumLeft_ -= static_cast<int>(take);
      append(i, i + take);
      i += take;
      if (checksumLeft_ == 0 && !dropping_) {
        onSentence(inBlock != nullptr
                       ? std::string_view(inBlock, static_cast<std::size_t>(begin + i - inBlock))
                       : std::string_view(text_));
      }
      continue;
    }
    const std::size_t j = nextMark(i);
    // The text is not cleared after a sentence: what follows it (normally the line end) is kept
    // until the next dollar sign.
    if (j > i) append(i, j);
    if (j == n) break;
    if (begin[j] == '$') {
      inBlock = begin + j;
      dropping_ = false;
      // The usual sentence, whole in this block and under the cap, is handed over at once; the
      // steps below would come to the same.
      const std::size_t star = nextMark(j + 1);
      if (star + 2 < n && begin[star] == '*' && star + 3 - j <= kMaxText) {
        i = star + 3;
        onSentence(std::string_view(inBlock, i - j));
        continue;
      }
    } else {
      append(j, j + 1);
      if (!dropping_) checksumLeft_ = 2;
    }
    i = j + 1;
  }
  // A text that began in this block goes on in the next one (never while dropping: a dollar sign
  // ends that, and a drop forgets the view).
  if (inBlock != nullptr) text_.assign(inBlock, static_cast<std::size_t>(begin + n - inBlock));
}

}  // namespace position::ccutcpclient
