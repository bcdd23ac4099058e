// The readers of time and date fields, their text forms, and the UTC point in time of an RMC's date
// and time with the errors that quote them.
#include "shared/nmea/date_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "shared/nmea/tests/text_forms.h"

namespace position::nmea {
namespace {

using namespace std::chrono;
using testing::DateText;
using testing::LocalCentury;
using testing::TimeText;

TEST(ReadTime, Cases) {
  struct Case {
    std::string text;
    std::string error;  // empty: succeeds
    Time want = {};
  };
  const std::vector<Case> cases = {
      {"", "", {false, 0, 0, 0, 0}},
      {"123519", "", {true, 12, 35, 19, 0}},
      {"123519.", "", {true, 12, 35, 19, 0}},
      {"123519.5", "", {true, 12, 35, 19, 500}},
      {"123519.73", "", {true, 12, 35, 19, 730}},
      // Exact halves of a millisecond (binary fractions) round away from zero.
      {"123519.0625", "", {true, 12, 35, 19, 63}},
      {"123519.1875", "", {true, 12, 35, 19, 188}},
      {"123519.0004", "", {true, 12, 35, 19, 0}},
      {"123519.123456789", "", {true, 12, 35, 19, 123}},
      {"123519.9999", "", {true, 12, 35, 19, 1000}},
      {"246060", "", {true, 24, 60, 60, 0}},  // no range check
      {"000000.000", "", {true, 0, 0, 0, 0}},
      {"1235", "parse time: expected hhmmss.ss format, got '1235'"},
      {"12351", "parse time: expected hhmmss.ss format, got '12351'"},
      {"1235190", "parse time: expected hhmmss.ss format, got '1235190'"},
      {"12a519", "parse time: expected hhmmss.ss format, got '12a519'"},
      {"123519.5x", "parse time: expected hhmmss.ss format, got '123519.5x'"},
      {"123519.5.", "parse time: expected hhmmss.ss format, got '123519.5.'"},
      {"123519,5", "parse time: expected hhmmss.ss format, got '123519,5'"},
      {" 123519", "parse time: expected hhmmss.ss format, got ' 123519'"},
      {"123519\n", "parse time: expected hhmmss.ss format, got '123519\n'"},
      {"-12351", "parse time: expected hhmmss.ss format, got '-12351'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto t = ReadTime(c.text);
    if (!c.error.empty()) {
      ASSERT_FALSE(t.has_value());
      EXPECT_EQ(t.error().Text(), c.error);
      continue;
    }
    ASSERT_TRUE(t.has_value()) << t.error().Text();
    EXPECT_EQ(t->valid, c.want.valid);
    EXPECT_EQ(t->hour, c.want.hour);
    EXPECT_EQ(t->minute, c.want.minute);
    EXPECT_EQ(t->second, c.want.second);
    EXPECT_EQ(t->millisecond, c.want.millisecond);
  }
}

TEST(ReadDate, Cases) {
  struct Case {
    std::string text;
    std::string error = {};
    Date want = {};
  };
  const std::vector<Case> cases = {
      {"", "", {false, 0, 0, 0}},
      {"230394", "", {true, 23, 3, 94}},
      {"311323", "", {true, 31, 13, 23}},  // no range check
      {"000000", "", {true, 0, 0, 0}},
      {"-10203", "", {true, -1, 2, 3}},  // a sign is part of a decimal integer
      {"+10203", "", {true, 1, 2, 3}},
      {"2303945", "parse date: exptected ddmmyy format, got '2303945'"},
      {"23039", "parse date: exptected ddmmyy format, got '23039'"},
      {"23a394", "23a394"},
      {"2303 4", "2303 4"},
      {"23.394", "23.394"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto d = ReadDate(c.text);
    if (!c.error.empty()) {
      ASSERT_FALSE(d.has_value());
      EXPECT_EQ(d.error().Text(), c.error);
      continue;
    }
    ASSERT_TRUE(d.has_value()) << d.error().Text();
    EXPECT_EQ(d->valid, c.want.valid);
    EXPECT_EQ(d->dd, c.want.dd);
    EXPECT_EQ(d->mm, c.want.mm);
    EXPECT_EQ(d->yy, c.want.yy);
  }
}

TEST(TextForms, TimeAndDate) {
  EXPECT_EQ(TimeText(Time{true, 12, 5, 7, 250}), "12:05:07.2500");
  EXPECT_EQ(TimeText(Time{true, 7, 3, 9, 50}), "07:03:09.0500");
  EXPECT_EQ(TimeText(Time{true, 23, 59, 59, 999}), "23:59:59.9990");
  EXPECT_EQ(TimeText(Time{}), "00:00:00.0000");
  EXPECT_EQ((Time{true, 12, 5, 7, 250}).ToZuluTime(), "12:05:07Z");
  EXPECT_EQ((Time{}).ToZuluTime(), "00:00:00Z");
  EXPECT_EQ(DateText(Date{true, 31, 12, 23}), "31/12/23");
  EXPECT_EQ(DateText(Date{true, 1, 2, 3}), "01/02/03");
  EXPECT_EQ(DateText(Date{true, -1, 2, 3}), "-1/02/03");
}

TEST(CurrentCentury, FirstTwoDigitsOfTheLocalYear) {
  EXPECT_EQ(CurrentCentury(), std::to_string(LocalCentury()));
}

system_clock::time_point Utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0) {
  return sys_days{std::chrono::year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s} +
         milliseconds{ms};
}

// A date field ddmmyy and a time field hhmmss[.f] as the errors quote them, "YYYY-MM-DD
// hh:mm:ss.fff": the century of the local clock, the two-character parts as sent, the fraction cut
// or padded to three digits.
std::string Quoted(std::string_view date, std::string_view time) {
  std::string fraction;
  if (time.size() > 7) fraction = time.substr(7, 3);
  fraction.resize(3, '0');
  return std::to_string(LocalCentury()) + std::string(date.substr(4, 2)) + "-" +
         std::string(date.substr(2, 2)) + "-" + std::string(date.substr(0, 2)) + " " +
         std::string(time.substr(0, 2)) + ":" + std::string(time.substr(2, 2)) + ":" +
         std::string(time.substr(4, 2)) + "." + fraction;
}

// DateTimeOf of the fields as the readers give them, the milliseconds those of the time.
errors::Result<system_clock::time_point> DateTimeOfFields(std::string_view date,
                                                          std::string_view time) {
  const auto d = ReadDate(date);
  const auto t = ReadTime(time);
  EXPECT_TRUE(d.has_value() && t.has_value()) << date << " " << time;
  if (!d || !t) return errors::Error("fields not read");
  return DateTimeOf(*d, *t, t->millisecond);
}

TEST(DateTimeOf, Cases) {
  const int c = LocalCentury() * 100;
  struct Case {
    std::string date, time;
    system_clock::time_point want;
    std::string error;  // "%s" stands for the quoted date-time text
  };
  const std::vector<Case> cases = {
      {"230394", "123519", Utc(c + 94, 3, 23, 12, 35, 19), ""},
      {"230394", "123519.5", Utc(c + 94, 3, 23, 12, 35, 19, 500), ""},
      {"230394", "123519.999", Utc(c + 94, 3, 23, 12, 35, 19, 999), ""},
      {"311299", "235959.999", Utc(c + 99, 12, 31, 23, 59, 59, 999), ""},
      {"010100", "000000", Utc(c, 1, 1, 0, 0, 0), ""},
      {"290224", "120000", Utc(c + 24, 2, 29, 12, 0, 0), ""},  // leap year
      {"000000", "123519", {}, "%s: month out of range"},
      {"011394", "123519", {}, "%s: month out of range"},
      {"000394", "123519", {}, "%s: day out of range"},
      {"320194", "123519", {}, "%s: day out of range"},
      {"310494", "123519", {}, "%s: day out of range"},
      {"290223", "120000", {}, "%s: day out of range"},
      {"230394", "240000", {}, "%s: hour out of range"},
      {"230394", "126000", {}, "%s: minute out of range"},
      {"230394", "123560", {}, "%s: second out of range"},
      {"230394", "123560.5", {}, "%s: second out of range"},
      // A sign makes a part that is not two digits.
      {"-10394", "123519", {}, "%s as \"YYYY-MM-DD hh:mm:ss\": bad day"},
      {"23-394", "123519", {}, "%s as \"YYYY-MM-DD hh:mm:ss\": bad month"},
      {"2303-1", "123519", {}, "%s as \"YYYY-MM-DD hh:mm:ss\": bad year"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.date + " " + k.time);
    const auto t = DateTimeOfFields(k.date, k.time);
    if (k.error.empty()) {
      ASSERT_TRUE(t.has_value()) << t.error().Text();
      EXPECT_EQ(*t, k.want);
      continue;
    }
    ASSERT_FALSE(t.has_value());
    std::string want = k.error;
    if (const size_t at = want.find("%s"); at != std::string::npos) {
      want.replace(at, 2, "parsing time \"" + Quoted(k.date, k.time) + "\"");
    }
    EXPECT_EQ(t.error().Text(), want);
  }
}

// Over many dates and times near the edges of their ranges: the point in time exactly where every
// component is in range by the calendar, else an error that quotes the date and time.
TEST(DateTimeOf, AgreesWithTheCalendar) {
  std::mt19937 rng(7);
  auto digits = [&](int from, int to) {  // two digits in [from, to]
    const int v = from + static_cast<int>(rng() % static_cast<unsigned>(to - from + 1));
    return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
  };
  const int century = LocalCentury() * 100;
  int successes = 0;
  for (int round = 0; round < 100000; ++round) {
    std::string date = digits(0, 32) + digits(0, 13) + digits(0, 99);
    // Now and then a negative part ("-0" would be zero).
    if (const size_t at = 2 * (rng() % 3); rng() % 10 == 0 && date[at + 1] != '0') date[at] = '-';
    std::string time = digits(0, 24) + digits(0, 60) + digits(0, 60);
    if (rng() % 2) time.append(1, '.').append(std::to_string(rng() % 1000));
    SCOPED_TRACE(date + " " + time);
    const auto d = ReadDate(date);
    const auto t = ReadTime(time);
    ASSERT_TRUE(d.has_value() && t.has_value());
    const auto got = DateTimeOf(*d, *t, t->millisecond);

    const year_month_day ymd{std::chrono::year{century + d->yy},
                             std::chrono::month{static_cast<unsigned>(d->mm)},
                             std::chrono::day{static_cast<unsigned>(d->dd)}};
    const bool inRange = d->yy >= 0 && d->mm >= 1 && d->mm <= 12 && d->dd >= 1 && ymd.ok() &&
                         t->hour <= 23 && t->minute <= 59 && t->second <= 59;
    ASSERT_EQ(got.has_value(), inRange) << (got ? "" : got.error().Text());
    if (got) {
      ++successes;
      ASSERT_EQ(*got, sys_days{ymd} + hours{t->hour} + minutes{t->minute} + seconds{t->second} +
                          milliseconds{t->millisecond});
    } else {
      ASSERT_TRUE(got.error().Text().starts_with("parsing time \"" + Quoted(date, time) + "\""))
          << got.error().Text();
    }
  }
  EXPECT_GT(successes, 10000);  // both outcomes are well exercised
  EXPECT_LT(successes, 90000);
}

}  // namespace
}  // namespace position::nmea
