/*
 * Formats a system_clock point as UTC date and time to the millisecond. The point is floored to
 * milliseconds and then to its day. The calendar date comes from the day, and the time of day from
 * the remainder. Each field is written as zero-padded digits.
 */
#include "shared/datetimeutil/datetimeutil.h"

namespace position::datetimeutil {
namespace {

// Writes exactly `width` digits with the last digit at the end, so 7 at width 3 gives "007".
// Higher digits that do not fit are dropped. The value must not be negative.
void AppendDigits(std::string& out, long long value, int width) {
  char digits[20];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits, static_cast<std::size_t>(width));
}

}  // namespace

std::string ToRfc3339DateTime(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // Flooring (not truncating towards zero) keeps the cut correct before 1970 as well.
  const auto ms = floor<milliseconds>(t);
  const auto day = floor<days>(ms);
  const year_month_day date{day};
  const hh_mm_ss clock{ms - day};

  std::string out;
  out.reserve(24);
  const int year = static_cast<int>(date.year());
  if (year < 0) out += '-';
  AppendDigits(out, year < 0 ? -year : year, 4);
  out += '-';
  AppendDigits(out, static_cast<unsigned>(date.month()), 2);
  out += '-';
  AppendDigits(out, static_cast<unsigned>(date.day()), 2);
  out += 'T';
  AppendDigits(out, clock.hours().count(), 2);
  out += ':';
  AppendDigits(out, clock.minutes().count(), 2);
  out += ':';
  AppendDigits(out, clock.seconds().count(), 2);
  out += '.';
  AppendDigits(out, clock.subseconds().count(), 3);
  out += 'Z';
  return out;
}

std::string CurrentTimeRfc3339() { return ToRfc3339DateTime(std::chrono::system_clock::now()); }

}  // namespace position::datetimeutil
