// Decoding the rolling-stock item XML into RsiData, with the rules of the masterdata files: only
// the named elements (case-sensitive), text values taken exactly, numbers with white space around
// them, UTF-8 only. A record that cannot be decoded whole ends the decoding; the records before it
// stay.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "shared/masterdata/rsi_record.h"

namespace position::masterdata {

// Never fails: content that is not decodable gives the records decoded before the fault, and
// nothing when it is empty, its root element has another name, or its XML declaration names an
// encoding other than UTF-8.
RsiData DecodeRsi(std::string_view content);

// The number rules of the item fields: an empty text is 0; otherwise the text without the white
// space around it must be a whole decimal number (a 32-bit float: also inf, infinity and nan in any
// case) within the type's range. A text of white space only is not a number.
std::optional<float> ParseFloat32(std::string_view text);
std::optional<std::int64_t> ParseInt64(std::string_view text);

// Whether the element whose start tag begins at content[start] (a '<') is closed by a tag that ends
// at or before content[limit]. Used after a parse error to tell a finished record from the one that
// was still open where the error was found.
bool ClosedBy(std::string_view content, std::size_t start, std::size_t limit);

}  // namespace position::masterdata
