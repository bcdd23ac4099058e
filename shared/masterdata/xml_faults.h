// What the XML library's lenient parse lets through but a masterdata file must not contain: bytes
// that are not UTF-8, entity references that XML does not define, and a "<" inside an attribute
// value. The decoding stops at the first of them as at any other malformed markup.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace position::masterdata {

// The offset of the first such fault in `content`, or nothing. Comments, CDATA sections,
// processing instructions and the document type declaration are checked for UTF-8 only.
std::optional<std::size_t> FirstXmlFault(std::string_view content);

}  // namespace position::masterdata
