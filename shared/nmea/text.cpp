/*
 * Builds the decoder's texts. Concat joins parts with one allocation sized in advance, and
 * ShortText's general padding writes a number into its fixed buffer as the sign, then the padding
 * zeros, then the digits.
 */
#include "shared/nmea/text.h"

#include <algorithm>
#include <charconv>

namespace position::nmea {

std::string Concat(std::string_view separator, std::initializer_list<std::string_view> parts) {
  size_t size = 0;
  // This reserves one separator per part, one more than the joined text needs, so the appends
  // never reallocate.
  for (std::string_view p : parts) size += p.size() + separator.size();
  std::string out;
  out.reserve(size);
  bool first = true;
  for (std::string_view p : parts) {
    if (!first) out.append(separator);
    out.append(p);
    first = false;
  }
  return out;
}

ShortText& ShortText::AnyZeroPadded(int value, int width) {
  char digits[16];
  // The magnitude is taken in unsigned arithmetic so that INT_MIN, whose negation overflows int,
  // becomes 2147483648.
  const unsigned magnitude = value < 0 ? 0U - static_cast<unsigned>(value) : value;
  char* const end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
  const int length = static_cast<int>(end - digits) + (value < 0 ? 1 : 0);
  // The number is written whole or not at all: if sign, zeros and digits would pass the
  // 80-character buffer, the text is left unchanged.
  if (size_ + static_cast<size_t>(std::max(length, width)) > sizeof text_) return *this;
  if (value < 0) text_[size_++] = '-';
  for (int k = length; k < width; ++k) text_[size_++] = '0';
  for (const char* p = digits; p != end; ++p) text_[size_++] = *p;
  return *this;
}

}  // namespace position::nmea
