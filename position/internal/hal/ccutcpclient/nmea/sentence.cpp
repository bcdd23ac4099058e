#include "position/internal/hal/ccutcpclient/nmea/sentence.h"

#include <algorithm>

#include "pkg/stringutil/text_case.h"
#include "pkg/stringutil/unicode_space.h"
#include "position/internal/hal/ccutcpclient/nmea/utils.h"

namespace nmea {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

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
  unsigned char sum = 0;
  for (char c : frame.fieldText) sum ^= static_cast<unsigned char>(c);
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
  const size_t addressEnd = std::min(fieldText.find(','), fieldText.size());
  const char* const end = fieldText.data() + fieldText.size();
  for (const char* p = fieldText.data() + addressEnd; p != end;) {
    const char* const start = ++p;  // past the comma
    while (p != end && *p != ',') ++p;
    onField(std::string_view(start, static_cast<size_t>(p - start)));
  }
  return parsePrefix(fieldText.substr(0, addressEnd));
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
  view.FieldCount = 0;
  view.TooManyFields = false;
  const auto [talker, type] = splitFields(frame->fieldText, [&](std::string_view f) {
    if (view.FieldCount == SentenceView::kMaxFields) view.TooManyFields = true;
    if (!view.TooManyFields) view.Fields[view.FieldCount++] = f;
  });
  if (view.TooManyFields) view.FieldCount = 0;
  view.Talker = talker;
  view.Type = type;
  view.Raw = frame->text;
  return std::nullopt;
}

}  // namespace nmea
