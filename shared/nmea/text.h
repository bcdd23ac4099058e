// The texts of the decoder's errors and values: joining parts, and short zero-padded numbers built
// on the stack.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace position::nmea {

// The parts joined with `separator` between them.
std::string Concat(std::string_view separator, std::initializer_list<std::string_view> parts);

// Whether `v` is written with two digits, zero-padded ("00" to "99").
inline bool FitsTwoDigits(int v) { return v >= 0 && v <= 99; }

// A short text built on the stack, for the fixed-form texts of times and dates.
class ShortText {
 public:
  // Appends `value` in decimal, zero-padded to `width` (at most 9) characters, as printf's "%0*d"
  // (the sign counts: -5 at width 2 is "-5").
  ShortText& ZeroPadded(int value, int width) {
    // The usual case, kept inline: two-digit hours, minutes, seconds and dates.
    if (width == 2 && FitsTwoDigits(value) && size_ + 2 <= sizeof text_) {
      text_[size_++] = static_cast<char>('0' + value / 10);
      text_[size_++] = static_cast<char>('0' + value % 10);
      return *this;
    }
    return AnyZeroPadded(value, width);
  }
  ShortText& Char(char c) {
    if (size_ < sizeof text_) text_[size_++] = c;
    return *this;
  }
  std::string_view View() const { return std::string_view(text_, size_); }

 private:
  ShortText& AnyZeroPadded(int value, int width);

  // Room for a date and a time with their separators; a longer text is cut, never overrun.
  char text_[80];
  size_t size_ = 0;
};

}  // namespace position::nmea
