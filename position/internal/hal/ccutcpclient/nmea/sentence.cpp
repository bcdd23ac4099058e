#include "position/internal/hal/ccutcpclient/nmea/sentence.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "pkg/stringutil/text_case.h"
#include "pkg/stringutil/unicode_space.h"
#include "position/internal/hal/ccutcpclient/nmea/utils.h"

namespace nmea {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The XOR of all bytes of `s`, eight at a time.
unsigned char xorOfBytes(std::string_view s) {
  const char* p = s.data();
  const char* const end = p + s.size();
  std::uint64_t words = 0;
  for (; end - p >= 8; p += 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    words ^= w;
  }
  words ^= words >> 32;
  words ^= words >> 16;
  words ^= words >> 8;
  auto sum = static_cast<unsigned char>(words);
  for (; p != end; ++p) sum ^= static_cast<unsigned char>(*p);
  return sum;
}

// Calls onComma(position) for every comma of `s` in order. On little-endian machines eight bytes
// at a time: a byte equal to the comma becomes zero under XOR, and the high bit of each zero byte
// is found without carries between bytes.
template <class OnComma>
void forEachComma(std::string_view s, OnComma&& onComma) {
  const char* p = s.data();
  const char* const end = p + s.size();
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kCommas = 0x2C2C2C2C2C2C2C2CULL;
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    for (; end - p >= 8; p += 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      const std::uint64_t x = w ^ kCommas;
      std::uint64_t zeros = ~(((x & kLow7) + kLow7) | x | kLow7);
      for (; zeros != 0; zeros &= zeros - 1) onComma(p + (std::countr_zero(zeros) >> 3));
    }
  }
  for (; p != end; ++p) {
    if (*p == ',') onComma(p);
  }
}

// A sentence that passed the framing checks, as parts of its trimmed text.
struct Frame {
  std::string_view text;       // the trimmed sentence
  std::string_view fieldText;  // between the start character and the first "*"
  std::string_view received;   // the checksum text after the first "*"
};

// The framing checks shared by parseSentence and frameSentence: start character, separator and
// checksum, in this order.
errors::Result<Frame> checkFrame(std::string_view raw) {
  const std::string_view s = stringutil::TrimUnicodeSpace(raw);
  if (s.empty() || (s.front() != '$' && s.front() != '!')) {
    return errors::Error("nmea: sentence does not start with a '$' or '!'");
  }
  const size_t separator = s.find('*');
  if (separator == std::string_view::npos) {
    return errors::Error("nmea: sentence does not contain checksum separator");
  }
  Frame frame{s, s.substr(1, separator - 1), s.substr(separator + 1)};
  const unsigned char sum = xorOfBytes(frame.fieldText);
  const char padded[2] = {kHexDigits[sum >> 4], kHexDigits[sum & 15]};
  const std::string_view paddedForm(padded, 2);
  const std::string_view plainForm = sum < 16 ? paddedForm.substr(1) : paddedForm;
  if (!stringutil::EqualsIgnoreCase(frame.received, plainForm) &&
      !stringutil::EqualsIgnoreCase(frame.received, paddedForm)) {
    return errors::Error(concat("", {"nmea: sentence checksum mismatch [", paddedForm, "] != [",
                                     stringutil::ToUpper(frame.received), "]"}));
  }
  return frame;
}

// Hands every data field of `fieldText` to `onField` in order and returns the talker and type of
// its address field.
template <class OnField>
std::pair<std::string_view, std::string_view> splitFields(std::string_view fieldText,
                                                          OnField&& onField) {
  const char* const begin = fieldText.data();
  const char* const end = begin + fieldText.size();
  const char* addressEnd = end;
  const char* fieldStart = nullptr;  // past the last comma; none yet within the address
  forEachComma(fieldText, [&](const char* comma) {
    if (fieldStart == nullptr) {
      addressEnd = comma;
    } else {
      onField(std::string_view(fieldStart, static_cast<size_t>(comma - fieldStart)));
    }
    fieldStart = comma + 1;
  });
  if (fieldStart != nullptr)
    onField(std::string_view(fieldStart, static_cast<size_t>(end - fieldStart)));
  return parsePrefix(std::string_view(begin, static_cast<size_t>(addressEnd - begin)));
}

}  // namespace

errors::Error NotSupportedError(std::string_view prefix) {
  return errors::Error(concat("", {"nmea: sentence prefix '", prefix, "' not supported"}),
                       std::string(kNotSupportedKind), std::string(prefix));
}

std::optional<std::string> NotSupportedPrefix(const errors::Error& err) {
  const errors::Error* e = err.Find(kNotSupportedKind);
  if (e == nullptr) return std::nullopt;
  return e->Detail();
}

std::string checksum(std::string_view s) {
  unsigned char sum = 0;
  for (char c : s) sum ^= static_cast<unsigned char>(c);
  if (sum < 16) return std::string(1, kHexDigits[sum]);
  return std::string{kHexDigits[sum >> 4], kHexDigits[sum & 15]};
}

std::pair<std::string_view, std::string_view> parsePrefix(std::string_view address) {
  if (address.starts_with("PMTK")) return {address.substr(0, 4), address.substr(4)};
  if (address.starts_with('P')) return {address.substr(0, 1), address.substr(1)};
  if (address.size() >= 2) return {address.substr(0, 2), address.substr(2)};
  return {address, {}};
}

errors::Result<BaseSentence> parseSentence(std::string_view raw) {
  auto frame = checkFrame(raw);
  if (!frame) return std::move(frame).error();
  BaseSentence sentence;
  sentence.Fields.reserve(
      static_cast<size_t>(std::count(frame->fieldText.begin(), frame->fieldText.end(), ',')));
  const auto [talker, type] =
      splitFields(frame->fieldText, [&](std::string_view f) { sentence.Fields.emplace_back(f); });
  sentence.Talker = talker;
  sentence.Type = type;
  sentence.Checksum = stringutil::ToUpper(frame->received);
  sentence.Raw = frame->text;
  return sentence;
}

std::optional<errors::Error> frameSentence(std::string_view raw, SentenceView& view) {
  auto frame = checkFrame(raw);
  if (!frame) return std::move(frame).error();
  // Counted in a local: stores into the views could otherwise alias the count.
  size_t count = 0;
  const auto [talker, type] = splitFields(frame->fieldText, [&](std::string_view f) {
    if (count < SentenceView::kMaxFields) view.Fields[count] = f;
    ++count;
  });
  view.TooManyFields = count > SentenceView::kMaxFields;
  view.FieldCount = view.TooManyFields ? 0 : count;
  view.Talker = talker;
  view.Type = type;
  view.Raw = frame->text;
  return std::nullopt;
}

}  // namespace nmea
