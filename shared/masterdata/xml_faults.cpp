#include "shared/masterdata/xml_faults.h"

#include <algorithm>
#include <cstdint>

namespace position::masterdata {
namespace {

bool StartsWith(std::string_view s, std::size_t at, std::string_view prefix) {
  return s.substr(at, prefix.size()) == prefix;
}

// The offset of the first byte that does not belong to well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF), or nothing.
std::optional<std::size_t> FirstNonUtf8(std::string_view s) {
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;  // overlong
      if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;  // overlong
      if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return i;
    }
    if (i + len > n || b(i + 1) < lo || b(i + 1) > hi) return i;
    for (std::size_t k = 2; k < len; ++k) {
      if ((b(i + k) & 0xC0) != 0x80) return i;
    }
    i += len;
  }
  return std::nullopt;
}

bool IsXmlChar(std::uint32_t cp) {
  if (cp == 0x9 || cp == 0xA || cp == 0xD) return true;
  if (cp < 0x20) return false;
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  if (cp == 0xFFFE || cp == 0xFFFF) return false;
  return cp <= 0x10FFFF;
}

// Whether the reference starting at s[at] (an '&') is one XML defines: a predefined entity or a
// character reference to a character XML allows.
bool IsDefinedReference(std::string_view s, std::size_t at) {
  const std::size_t semicolon = s.find(';', at + 1);
  if (semicolon == std::string_view::npos || semicolon - at > 12) return false;
  const std::string_view name = s.substr(at + 1, semicolon - at - 1);
  if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos") {
    return true;
  }
  if (name.size() < 2 || name[0] != '#') return false;
  const bool hex = name[1] == 'x';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) return false;
  std::uint32_t cp = 0;
  for (const char c : digits) {
    std::uint32_t d;
    if (c >= '0' && c <= '9') {
      d = static_cast<std::uint32_t>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      d = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      d = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    cp = cp * (hex ? 16 : 10) + d;
    if (cp > 0x10FFFF) return false;
  }
  return IsXmlChar(cp);
}

// The end (one past the last byte) of the markup that starts at s[at] with `open` and ends with
// `close`, or the end of `s` when it is not closed (the parser reports that itself).
std::size_t SkipTo(std::string_view s, std::size_t at, std::string_view open,
                   std::string_view close) {
  const std::size_t end = s.find(close, at + open.size());
  return end == std::string_view::npos ? s.size() : end + close.size();
}

// The end of a document type declaration starting at s[at], past its internal subset.
std::size_t SkipDoctype(std::string_view s, std::size_t at) {
  int depth = 0;
  char quote = 0;
  for (std::size_t i = at + 2; i < s.size(); ++i) {
    const char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']') {
      depth = std::max(0, depth - 1);
    } else if (c == '>' && depth == 0) {
      return i + 1;
    }
  }
  return s.size();
}

// The first fault among the references in text and attribute values and the '<' in attribute
// values, or nothing.
std::optional<std::size_t> FirstMarkupFault(std::string_view s) {
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = s[i];
    if (c == '&') {
      if (!IsDefinedReference(s, i)) return i;
      ++i;
    } else if (c != '<') {
      ++i;
    } else if (StartsWith(s, i, "<!--")) {
      i = SkipTo(s, i, "<!--", "-->");
    } else if (StartsWith(s, i, "<![CDATA[")) {
      i = SkipTo(s, i, "<![CDATA[", "]]>");
    } else if (StartsWith(s, i, "<?")) {
      i = SkipTo(s, i, "<?", "?>");
    } else if (StartsWith(s, i, "<!")) {
      i = SkipDoctype(s, i);
    } else {
      // A tag: up to its '>', looking into its quoted attribute values.
      char quote = 0;
      for (++i; i < n; ++i) {
        const char t = s[i];
        if (quote) {
          if (t == quote) {
            quote = 0;
          } else if (t == '<' || (t == '&' && !IsDefinedReference(s, i))) {
            return i;
          }
        } else if (t == '"' || t == '\'') {
          quote = t;
        } else if (t == '>') {
          break;
        }
      }
      ++i;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> FirstXmlFault(std::string_view content) {
  const std::optional<std::size_t> encoding = FirstNonUtf8(content);
  const std::optional<std::size_t> markup =
      FirstMarkupFault(content.substr(0, encoding.value_or(content.size())));
  return markup ? markup : encoding;
}

}  // namespace position::masterdata
