// libFuzzer target for the masterdata XML reader: any bytes decode without a crash, a leak or
// undefined behaviour, the same way every time, and never into more records than the text has
// item start tags. The scan that tells a finished record from an unfinished one is checked against
// pugixml itself: in a document that parses without error, every element is finished.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <pugixml.hpp>
#include <string_view>

#include "shared/masterdata/rsi_decode.h"

namespace position {
namespace {

std::size_t CountOf(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// Equal field by field, floats by their bits (a NaN equals itself here).
bool Same(const masterdata::RsiRecord& a, const masterdata::RsiRecord& b) {
  return a.xmlName == b.xmlName && a.rsu == b.rsu && a.type == b.type && a.antenna == b.antenna &&
         std::bit_cast<std::uint32_t>(a.accuracyMoving) ==
             std::bit_cast<std::uint32_t>(b.accuracyMoving) &&
         std::bit_cast<std::uint32_t>(a.accuracyStill) ==
             std::bit_cast<std::uint32_t>(b.accuracyStill) &&
         a.coordinateX == b.coordinateX && a.coordinateY == b.coordinateY;
}

}  // namespace
}  // namespace position

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace position;
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const masterdata::RsiData first = masterdata::DecodeRsi(content);
  const masterdata::RsiData second = masterdata::DecodeRsi(content);
  if (!(first.xmlName == second.xmlName) || first.rsiRecords.size() != second.rsiRecords.size()) {
    std::abort();
  }
  for (std::size_t i = 0; i < first.rsiRecords.size(); ++i) {
    if (!Same(first.rsiRecords[i], second.rsiRecords[i])) std::abort();
  }
  // Every record comes from its own start tag (a prefix may stand before the name).
  if (first.rsiRecords.size() > CountOf(content, "RollingStockTypeItem")) std::abort();
  if (!first.rsiRecords.empty() && first.xmlName.local != "RollingStockTypeItems") std::abort();

  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(
      data, size, pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata,
      pugi::encoding_utf8);
  if (parsed.status == pugi::status_ok && size > 0) {
    for (pugi::xml_node n = doc.first_child(); n;) {
      if (n.type() == pugi::node_element) {
        const std::ptrdiff_t at = n.offset_debug();
        if (at < 1 || !masterdata::ClosedBy(content, static_cast<std::size_t>(at - 1), size - 1)) {
          std::abort();
        }
      }
      // Depth-first walk over the whole tree.
      if (n.first_child()) {
        n = n.first_child();
        continue;
      }
      while (n && !n.next_sibling()) n = n.parent();
      if (n) n = n.next_sibling();
    }
  }

  // The completeness scan on its own, from any start and limit.
  if (size >= 2) {
    masterdata::ClosedBy(content, data[0] % size, data[1] % size);
  }
  return 0;
}
