// Helpers of the NMEA decoder: white-space trimming, joining and padding of texts, and the RMC
// date and time texts with their reading into a UTC point in time.
#pragma once

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "shared/errors/result.h"

namespace position::nmea {

// The parts joined with `separator` between them.
std::string Concat(std::string_view separator, std::initializer_list<std::string_view> parts);

// `str` with `item` appended `count` times.
std::string PadRightSide(std::string str, std::string_view item, int count);

// f × 1000 rounded to the nearest integer (halves away from zero), divided by 1000.
double RoundToThreeDecimals(double f);

// Whether `v` is written with two digits, zero-padded ("00" to "99").
inline bool FitsTwoDigits(int v) { return v >= 0 && v <= 99; }

// A short text built on the stack, for the fixed-form texts of the hot path (times, dates).
class ShortText {
 public:
  // Appends `value` in decimal, zero-padded to `width` (at most 9) characters after any sign, as
  // printf's "%0*d".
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

  // Room for five numbers with their separators; a longer text is cut, never overrun.
  char text_[80];
  size_t size_ = 0;
};

// Appends `value` to `out` as ShortText::ZeroPadded does.
void AppendZeroPadded(std::string& out, int value, int width);

// ddmmyy to YYYY-MM-DD; the century is that of the current year of the local clock.
errors::Result<std::string> ParseDateTime(std::string_view date);

// hhmmss with an optional fraction to hh:mm:ss.fff.
errors::Result<std::string> ParseTimeIso(std::string_view timeFromNMEA);

// The UTC point in time of a date of two-digit day, month and year and a time of day, every
// number from 0 to 99 and `millis` from 0 to 999, when every component is in range (month, day of
// the month, hour, minute, second); the century is that of the current year of the local clock.
// It is what ParseDateTimeIso8601Zulu gives for the zero-padded texts of these numbers, without
// the texts; nullopt where that gives an error.
std::optional<std::chrono::system_clock::time_point> PlainDateTime(int day, int month, int yy,
                                                                   int hour, int minute, int second,
                                                                   int millis);

// ddmmyy and hhmmss[.f] combined into a UTC point in time; out-of-range components are refused.
errors::Result<std::chrono::system_clock::time_point> ParseDateTimeIso8601Zulu(
    std::string_view date, std::string_view timeFromNMEA);

// Reads "YYYY-MM-DD" and "hh:mm:ss[.f]" (the texts joined by a blank) as a UTC point in time,
// refusing out-of-range components; the last step of ParseDateTimeIso8601Zulu.
errors::Result<std::chrono::system_clock::time_point> ReadDateTime(std::string_view isoDate,
                                                                   std::string_view isoTime);

}  // namespace position::nmea
