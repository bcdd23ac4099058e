#include "shared/masterdata/rsi_decode.h"

#include <charconv>
#include <cmath>
#include <pugixml.hpp>
#include <string>
#include <system_error>

#include "shared/masterdata/xml_faults.h"
#include "shared/stringutil/unicode_space.h"

namespace position::masterdata {
namespace {

constexpr std::string_view kItemsElement = "RollingStockTypeItems";
constexpr std::string_view kItemElement = "RollingStockTypeItem";

// Element names compare by their local part; a prefix, when there is one, names the namespace.
std::string_view LocalName(std::string_view name) {
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == name.size() ||
      name.find(':', colon + 1) != std::string_view::npos) {
    return name;
  }
  return name.substr(colon + 1);
}

std::string NamespaceOf(const pugi::xml_node& element) {
  const std::string_view name = element.name();
  const std::string_view local = LocalName(name);
  const std::string prefix(
      name.substr(0, name.size() - local.size() - (local.size() < name.size())));
  if (prefix == "xml") return "http://www.w3.org/XML/1998/namespace";
  const std::string attr = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
  for (pugi::xml_node n = element; n.type() == pugi::node_element; n = n.parent()) {
    if (pugi::xml_attribute a = n.attribute(attr.c_str())) return a.value();
  }
  return prefix;
}

QualifiedName QualifiedNameOf(const pugi::xml_node& element) {
  return QualifiedName{NamespaceOf(element), std::string(LocalName(element.name()))};
}

// The character data directly inside an element (text and CDATA sections, in order); the text of
// nested elements is not part of it.
std::string DirectText(const pugi::xml_node& element) {
  std::string text;
  for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) text += c.value();
  }
  return text;
}

// One record, or nothing when a number field does not parse. A field given twice keeps its last
// value.
std::optional<RsiRecord> DecodeRecord(const pugi::xml_node& item) {
  RsiRecord r;
  r.xmlName = QualifiedNameOf(item);
  for (pugi::xml_node f = item.first_child(); f; f = f.next_sibling()) {
    if (f.type() != pugi::node_element) continue;
    const std::string_view name = LocalName(f.name());
    if (name == "rollingstocknumber") {
      r.rsu = DirectText(f);
    } else if (name == "itemtype") {
      r.type = DirectText(f);
    } else if (name == "itemnumber") {
      r.antenna = DirectText(f);
    } else if (name == "accuracy_moving" || name == "accuracy_standstill") {
      const std::optional<float> v = ParseFloat32(DirectText(f));
      if (!v) return std::nullopt;
      (name == "accuracy_moving" ? r.accuracyMoving : r.accuracyStill) = *v;
    } else if (name == "coordinateX" || name == "coordinateY") {
      const std::optional<std::int64_t> v = ParseInt64(DirectText(f));
      if (!v) return std::nullopt;
      (name == "coordinateX" ? r.coordinateX : r.coordinateY) = *v;
    }
  }
  return r;
}

bool DeclaresOtherEncoding(const pugi::xml_document& doc) {
  const pugi::xml_node first = doc.first_child();
  if (first.type() != pugi::node_declaration) return false;
  const std::string_view enc = first.attribute("encoding").value();
  if (enc.empty()) return false;
  constexpr std::string_view utf8 = "utf-8";
  if (enc.size() != utf8.size()) return true;
  for (std::size_t i = 0; i < enc.size(); ++i) {
    const char c = enc[i] >= 'A' && enc[i] <= 'Z' ? static_cast<char>(enc[i] - 'A' + 'a') : enc[i];
    if (c != utf8[i]) return true;
  }
  return false;
}

bool StartsWith(std::string_view s, std::size_t at, std::string_view prefix) {
  return s.substr(at, prefix.size()) == prefix;
}

}  // namespace

std::optional<float> ParseFloat32(std::string_view text) {
  if (text.empty()) return 0.0f;
  std::string_view s = stringutil::TrimUnicodeSpace(text);
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    const std::string_view unsignedPart = s.substr(1);
    if (unsignedPart.empty() || unsignedPart.front() == '-' || unsignedPart.front() == '+' ||
        unsignedPart.front() == 'n' || unsignedPart.front() == 'N') {  // no sign before nan
      return std::nullopt;
    }
    if (s.front() == '+') s = unsignedPart;
  }
  // Decimal notation only, and nan without the C library's "nan(...)" payload.
  if (s.empty() || s.find_first_of("(xX") != std::string_view::npos) return std::nullopt;
  float f = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), f);
  if (ptr != s.data() + s.size()) return std::nullopt;
  if (ec == std::errc()) return f;
  if (ec != std::errc::result_out_of_range) return std::nullopt;
  // Out of the float range: too large is an error, too small rounds to zero.
  double d = 0;
  const auto [dptr, dec] = std::from_chars(s.data(), s.data() + s.size(), d);
  if (dec == std::errc() && dptr == s.data() + s.size() && std::fabs(d) < 1.0) {
    return std::signbit(d) ? -0.0f : 0.0f;
  }
  return std::nullopt;
}

std::optional<std::int64_t> ParseInt64(std::string_view text) {
  if (text.empty()) return 0;
  std::string_view s = stringutil::TrimUnicodeSpace(text);
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

bool ClosedBy(std::string_view content, std::size_t start, std::size_t limit) {
  const std::size_t n = content.size();
  std::size_t depth = 0;
  std::size_t i = start;
  while (i < n && i <= limit) {
    if (content[i] != '<') {
      ++i;
      continue;
    }
    std::size_t end;
    if (StartsWith(content, i, "<!--")) {
      end = content.find("-->", i + 4);
      if (end == std::string_view::npos) return false;
      i = end + 3;
    } else if (StartsWith(content, i, "<![CDATA[")) {
      end = content.find("]]>", i + 9);
      if (end == std::string_view::npos) return false;
      i = end + 3;
    } else if (StartsWith(content, i, "<?")) {
      end = content.find("?>", i + 2);
      if (end == std::string_view::npos) return false;
      i = end + 2;
    } else if (StartsWith(content, i, "</")) {
      end = content.find('>', i + 2);
      if (end == std::string_view::npos || end > limit) return false;
      if (depth <= 1) return true;
      --depth;
      i = end + 1;
    } else {
      // A start tag (or a declaration): up to its '>', skipping quoted attribute values.
      char quote = 0;
      for (end = i + 1; end < n; ++end) {
        const char c = content[end];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      if (end >= n || end > limit) return false;
      const bool selfClosing = content[end - 1] == '/';
      if (!selfClosing) {
        ++depth;
      } else if (depth == 0) {
        return true;
      }
      i = end + 1;
    }
  }
  return false;
}

RsiData DecodeRsi(std::string_view whole) {
  RsiData data;
  // What the library would accept but XML does not ends the document where it stands, like any
  // other malformed markup there.
  const std::string_view content = whole.substr(0, FirstXmlFault(whole).value_or(whole.size()));
  pugi::xml_document doc;
  // UTF-8 is forced so that nothing is converted; a declared encoding is checked below instead.
  const pugi::xml_parse_result result = doc.load_buffer(
      content.data(), content.size(),
      pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata, pugi::encoding_utf8);
  if (DeclaresOtherEncoding(doc)) return data;

  const pugi::xml_node root = doc.document_element();
  if (!root || LocalName(root.name()) != kItemsElement) return data;
  data.xmlName = QualifiedNameOf(root);

  // After a parse error the tree keeps what was read, including the element that was open at the
  // error; of the records only the last one can be such an unfinished one.
  pugi::xml_node unfinished;
  if (result.status != pugi::status_ok) {
    pugi::xml_node last;
    for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
      if (c.type() == pugi::node_element && LocalName(c.name()) == kItemElement) last = c;
    }
    const std::ptrdiff_t nameAt = last ? last.offset_debug() : -1;
    if (last && (nameAt < 1 || result.offset < 0 ||
                 !ClosedBy(content, static_cast<std::size_t>(nameAt - 1),
                           static_cast<std::size_t>(result.offset)))) {
      unfinished = last;
    }
  }

  for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element || LocalName(c.name()) != kItemElement) continue;
    if (c == unfinished) break;
    std::optional<RsiRecord> record = DecodeRecord(c);
    if (!record) break;
    data.rsiRecords.push_back(std::move(*record));
  }
  return data;
}

}  // namespace position::masterdata
