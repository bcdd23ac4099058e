#include "shared/datetimeutil/datetimeutil.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>

#include "testsupport/scopedenv/scoped_env.h"

namespace position::datetimeutil {
namespace {

using namespace std::chrono;

sys_time<nanoseconds> At(int y, unsigned mo, unsigned d, int h, int mi, int s, nanoseconds ns) {
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + ns;
}

TEST(ToRfc3339DateTime, WritesUtcWithMillisecondsCutNotRounded) {
  struct Case {
    sys_time<nanoseconds> t;
    const char* want;
  };
  const Case cases[] = {
      {sys_time<nanoseconds>{}, "1970-01-01T00:00:00.000Z"},
      {At(2023, 6, 27, 14, 16, 57, 42ms), "2023-06-27T14:16:57.042Z"},
      {At(2023, 6, 27, 14, 16, 57, 999'999'999ns), "2023-06-27T14:16:57.999Z"},
      {At(2023, 12, 31, 23, 59, 59, 999'999'999ns), "2023-12-31T23:59:59.999Z"},
      {At(2024, 2, 29, 0, 0, 0, 1ns), "2024-02-29T00:00:00.000Z"},
      {At(2000, 1, 1, 9, 5, 3, 7ms), "2000-01-01T09:05:03.007Z"},
      // Before 1970 the cut still goes down to the earlier millisecond.
      {sys_time<nanoseconds>{-1ns}, "1969-12-31T23:59:59.999Z"},
      {sys_time<nanoseconds>{-1ms - 1ns}, "1969-12-31T23:59:59.998Z"},
      {sys_time<nanoseconds>{-1s}, "1969-12-31T23:59:59.000Z"},
      {At(1900, 3, 1, 12, 0, 0, 500'400us), "1900-03-01T12:00:00.500Z"},
      {sys_time<nanoseconds>{nanoseconds::min()}, "1677-09-21T00:12:43.145Z"},
      {sys_time<nanoseconds>{nanoseconds::max()}, "2262-04-11T23:47:16.854Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToRfc3339DateTime(c.t), c.want) << c.want;
  }
}

// 14:16:57.9999 on 27 June 2023 in a zone two hours ahead of UTC: the local reading is turned
// into the point in time the way a local clock would, and the text comes out in UTC.
TEST(ToRfc3339DateTime, LocalTimeInAZoneTwoHoursAheadComesOutInUtc) {
  ScopedEnv tz("TZ", "CEST-2");
  tzset();
  std::tm local{};
  local.tm_year = 2023 - 1900;
  local.tm_mon = 5;
  local.tm_mday = 27;
  local.tm_hour = 14;
  local.tm_min = 16;
  local.tm_sec = 57;
  local.tm_isdst = -1;
  const std::time_t secs = std::mktime(&local);
  const auto t = system_clock::from_time_t(secs) + 999'900us;
  EXPECT_EQ(ToRfc3339DateTime(t), "2023-06-27T12:16:57.999Z");
}

TEST(CurrentTimeRfc3339, IsTheCurrentTimeInTheSameForm) {
  const auto before = ToRfc3339DateTime(system_clock::now());
  const std::string now = CurrentTimeRfc3339();
  const auto after = ToRfc3339DateTime(system_clock::now());
  EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
      << now;
  // The form sorts like the time it writes.
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

}  // namespace
}  // namespace position::datetimeutil
