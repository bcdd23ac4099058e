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
  // Appends to the text unless it is being dropped; true when it had to be dropped just now.
  bool Append(std::string_view run);

  std::string text_;       // from the last dollar sign (or the stream's start) on
  int checksumLeft_ = 0;   // checksum characters still due after an asterisk
  bool dropping_ = false;  // text overflowed; bytes are ignored until the next dollar sign
};

inline bool SentenceCutter::Append(std::string_view run) {
  if (dropping_) return false;
  if (text_.size() + run.size() > kMaxText) {
    text_.clear();
    checksumLeft_ = 0;
    dropping_ = true;
    return true;
  }
  text_.append(run);
  return false;
}

template <class OnSentence, class OnOverflow>
void SentenceCutter::Feed(std::string_view bytes, OnSentence&& onSentence,
                          OnOverflow&& onOverflow) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    if (checksumLeft_ > 0) {
      // The two characters after an asterisk belong to the text whatever they are, a dollar sign
      // included.
      const std::size_t take = std::min<std::size_t>(checksumLeft_, n - i);
      checksumLeft_ -= static_cast<int>(take);
      if (Append(bytes.substr(i, take))) onOverflow();
      i += take;
      if (checksumLeft_ == 0 && !dropping_) onSentence(std::string_view(text_));
      continue;
    }
    // The next dollar sign or asterisk, whichever comes first (memchr scans many bytes at a time).
    const char* const from = bytes.data() + i;
    const char* const asterisk = static_cast<const char*>(std::memchr(from, '*', n - i));
    const std::size_t scan =
        asterisk != nullptr ? static_cast<std::size_t>(asterisk - from) : n - i;
    const char* const dollar = static_cast<const char*>(std::memchr(from, '$', scan));
    const std::size_t j = i + (dollar != nullptr ? static_cast<std::size_t>(dollar - from) : scan);
    // The text is not cleared after a sentence: what follows it (normally the line end) is kept
    // until the next dollar sign.
    if (j > i && Append(bytes.substr(i, j - i))) onOverflow();
    if (j == n) break;
    if (bytes[j] == '$') {
      text_.assign(1, '$');
      dropping_ = false;
    } else {
      if (Append("*")) onOverflow();
      if (!dropping_) checksumLeft_ = 2;
    }
    i = j + 1;
  }
}

}  // namespace ccutcpclient
