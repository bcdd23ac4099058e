#include "position/internal/hal/ccutcpclient/nmea/sentence.h"

#include <algorithm>

#include "position/internal/hal/ccutcpclient/nmea/utils.h"

namespace nmea {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper(c);
  return out;
}

bool equalsUpper(std::string_view received, std::string_view computed) {
  if (received.size() != computed.size()) return false;
  for (size_t k = 0; k < received.size(); ++k) {
    if (upper(received[k]) != computed[k]) return false;
  }
  return true;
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
  const std::string_view s = trimSpace(raw);
  if (s.empty() || (s.front() != '$' && s.front() != '!')) {
    return errors::Error("nmea: sentence does not start with a '$' or '!'");
  }
  const size_t separator = s.find('*');
  if (separator == std::string_view::npos) {
    return errors::Error("nmea: sentence does not contain checksum separator");
  }
  const std::string_view fieldText = s.substr(1, separator - 1);
  const std::string_view received = s.substr(separator + 1);

  unsigned char sum = 0;
  size_t commas = 0;
  for (char c : fieldText) {
    sum ^= static_cast<unsigned char>(c);
    commas += c == ',' ? 1 : 0;
  }
  const char padded[2] = {kHexDigits[sum >> 4], kHexDigits[sum & 15]};
  const std::string_view paddedForm(padded, 2);
  const std::string_view plainForm = sum < 16 ? paddedForm.substr(1) : paddedForm;
  if (!equalsUpper(received, plainForm) && !equalsUpper(received, paddedForm)) {
    return errors::Error(concat("", {"nmea: sentence checksum mismatch [", paddedForm, "] != [",
                                     upperCase(received), "]"}));
  }

  BaseSentence sentence;
  const size_t addressEnd = std::min(fieldText.find(','), fieldText.size());
  const auto [talker, type] = parsePrefix(fieldText.substr(0, addressEnd));
  sentence.Talker = talker;
  sentence.Type = type;
  sentence.Fields.reserve(commas);
  const char* const end = fieldText.data() + fieldText.size();
  for (const char* p = fieldText.data() + addressEnd; p != end;) {
    const char* const start = ++p;  // past the comma
    while (p != end && *p != ',') ++p;
    sentence.Fields.emplace_back(start, p);
  }
  sentence.Checksum = upperCase(received);
  sentence.Raw = s;
  return sentence;
}

}  // namespace nmea
