// SentenceCutter: cuts NMEA sentences out of the CCU's byte stream, block by block, with the same
// result as reading it one byte at a time. A sentence runs from a dollar sign to the two characters
// after the next asterisk; nothing else (checksum, line end) is judged here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace ccutcpclient {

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
  // The first asterisk and the first dollar sign at or after the byte at hand, once searched for
  // (nullptr: none in the rest of the block). One found beyond the other is still the next one of
  // its kind when the bytes up to it are taken: each byte is searched at most once for each, and a
  // sentence costs one search for its asterisk and one for the next dollar sign.
  const char* asterisk = nullptr;
  bool asteriskKnown = false;
  const char* dollar = nullptr;
  bool dollarKnown = false;
  // The offset of the next dollar sign or asterisk at or after offset `i`, whichever comes first,
  // or n (memchr scans many bytes at a time).
  auto nextMark = [&](std::size_t i) {
    const char* const from = begin + i;
    if (!asteriskKnown || (asterisk != nullptr && asterisk < from)) {
      asterisk = static_cast<const char*>(std::memchr(from, '*', n - i));
      asteriskKnown = true;
    }
    if (!dollarKnown || (dollar != nullptr && dollar < from)) {
      dollar = static_cast<const char*>(std::memchr(from, '$', n - i));
      dollarKnown = true;
    }
    const char* next = asterisk;
    if (dollar != nullptr && (next == nullptr || dollar < next)) next = dollar;
    return next != nullptr ? static_cast<std::size_t>(next - begin) : n;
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

}  // namespace ccutcpclient
