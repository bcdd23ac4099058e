// Text helpers and the date and time texts of RMC, with their reading into a UTC point in time.
#include "shared/nmea/utils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace position::nmea {
namespace {

using namespace std::chrono;

// The century that dates are read in: that of the local clock's current year.
int CurrentCentury() {
  // The local clock is read, so expected years follow the century the test runs in.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's struct instead of a shared one; tm_year counts from 1900.
  localtime_r(&now, &local);
  return (local.tm_year + 1900) / 100;
}

// A two-digit year becomes century * 100 + yy: with century 20, Year(94) is "2094" and Year(0) is
// "2000".
std::string Year(int yy) { return std::to_string(CurrentCentury() * 100 + yy); }

TEST(Helpers, ConcatPadRoundAndZeroPadding) {
  EXPECT_EQ(Concat("-", {"2023", "12", "31"}), "2023-12-31");
  EXPECT_EQ(Concat(":", {}), "");
  EXPECT_EQ(Concat(", ", {"a"}), "a");
  // The pad text is appended `count` times, not up to a width: "5" with "0" twice is "500", and
  // "ab" twice is "abab".
  EXPECT_EQ(PadRightSide("5", "0", 2), "500");
  EXPECT_EQ(PadRightSide("", "ab", 2), "abab");
  EXPECT_EQ(PadRightSide("123", "0", 0), "123");

  // Exact halves of a thousandth (0.0625 and 0.1875 are binary fractions) round away from zero in
  // both signs, and values with at most three decimals come back unchanged.
  EXPECT_EQ(RoundToThreeDecimals(18.52), 18.52);
  EXPECT_EQ(RoundToThreeDecimals(0.1852), 0.185);
  EXPECT_EQ(RoundToThreeDecimals(0.0625), 0.063);  // 62.5 rounds away from zero
  EXPECT_EQ(RoundToThreeDecimals(-0.0625), -0.063);
  EXPECT_EQ(RoundToThreeDecimals(0.1875), 0.188);
  EXPECT_EQ(RoundToThreeDecimals(0), 0);

  struct Case {
    int value;
    int width;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{{5, 2, "05"},
                                         {12, 2, "12"},
                                         {123, 2, "123"},
                                         {0, 3, "000"},
                                         {7, 3, "007"},
                                         {-1, 2, "-1"},
                                         {-5, 3, "-05"},
                                         {1000, 3, "1000"}}) {
    // The "x" prefix shows that AppendZeroPadded appends to the string rather than replacing it,
    // with the same padding rule as ShortText.
    std::string out = "x";
    AppendZeroPadded(out, c.value, c.width);
    EXPECT_EQ(out, "x" + c.want) << c.value;
  }
}

TEST(ShortText, BuildsFixedFormTextsAndNeverOverruns) {
  EXPECT_EQ(ShortText().ZeroPadded(9, 2).Char(':').ZeroPadded(5, 3).Char('Z').View(), "09:005Z");
  ShortText full;
  // Twenty rounds would need 240 characters; numbers that no longer fit in the 80 are skipped, so
  // only the bound and the first complete numbers are checked.
  for (int k = 0; k < 20; ++k) full.ZeroPadded(INT_MIN, 9).Char('x');
  EXPECT_LE(full.View().size(), 80u);
  EXPECT_TRUE(full.View().starts_with("-2147483648x-2147483648x"));
}

TEST(ParseDateTime, Cases) {
  // ParseDateTime rewrites ddmmyy as "YYYY-MM-DD" in the current century and checks only that the
  // text has six characters.
  EXPECT_EQ(*ParseDateTime("230394"), Year(94) + "-03-23");
  EXPECT_EQ(*ParseDateTime("010100"), Year(0) + "-01-01");
  // The characters are not checked: "abcdef" gives the century digits then "ef" as year, "cd" as
  // month and "ab" as day.
  EXPECT_EQ(*ParseDateTime("abcdef"), Year(0).substr(0, 2) + "ef-cd-ab");
  EXPECT_EQ(ParseDateTime("23039").error().Text(),
            "cannot parse date string [23039] because the length is not 6");
  EXPECT_EQ(ParseDateTime("").error().Text(),
            "cannot parse date string [] because the length is not 6");
  EXPECT_EQ(ParseDateTime("2303945").error().Text(),
            "cannot parse date string [2303945] because the length is not 6");
}

TEST(ParseTimeIso, Cases) {
  struct Case {
    std::string text, want, error;
  };
  // The fraction is padded or cut to three digits without rounding, and text after a second point
  // is dropped. Without a point the text must be six characters; with one, the part before it must
  // be.
  const std::vector<Case> cases = {
      {"123519", "12:35:19.000", ""},
      {"123519.5", "12:35:19.500", ""},
      {"123519.05", "12:35:19.050", ""},
      {"123519.123", "12:35:19.123", ""},
      {"123519.12345", "12:35:19.123", ""},
      {"123519.", "12:35:19.000", ""},
      {"123519.1.2", "12:35:19.100", ""},
      {"abcdef", "ab:cd:ef.000", ""},  // characters need not be digits here
      {"12345", "", "cannot parse time 12345"},
      {"", "", "cannot parse time "},
      {"1235190", "", "cannot parse time 1235190"},
      {"1235.5", "", "cannot parse time [1235.5]: length of first part must be 6 but is [4]"},
      {".5", "", "cannot parse time [.5]: length of first part must be 6 but is [0]"},
      {"1235190.5", "", "cannot parse time [1235190.5]: length of first part must be 6 but is [7]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto t = ParseTimeIso(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(t.has_value()) << t.error().Text();
      EXPECT_EQ(*t, c.want);
    } else {
      ASSERT_FALSE(t.has_value());
      EXPECT_EQ(t.error().Text(), c.error);
    }
  }
}

// The expected point is built from calendar fields through sys_days, so no time zone is involved.
system_clock::time_point Utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0) {
  return sys_days{std::chrono::year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s} +
         milliseconds{ms};
}

TEST(ParseDateTimeIso8601Zulu, Cases) {
  // c is the first year of the current century, to which the two-digit years are added.
  const int c = CurrentCentury() * 100;
  struct Case {
    std::string date, time;
    system_clock::time_point want;
    std::string error;  // "%s" stands for the joined date-time text
  };
  // 29 February is valid in year c + 24, which is divisible by 4 and not by 100 in any century,
  // and out of range in c + 23.
  const std::vector<Case> cases = {
      {"230394", "123519", Utc(c + 94, 3, 23, 12, 35, 19), ""},
      {"230394", "123519.5", Utc(c + 94, 3, 23, 12, 35, 19, 500), ""},
      {"230394", "123519.999", Utc(c + 94, 3, 23, 12, 35, 19, 999), ""},
      {"311299", "235959.999", Utc(c + 99, 12, 31, 23, 59, 59, 999), ""},
      {"010100", "000000", Utc(c, 1, 1, 0, 0, 0), ""},
      {"290224", "120000", Utc(c + 24, 2, 29, 12, 0, 0), ""},  // leap year
      {"230394", "12345", {}, "cannot parse time 12345"},
      {"2303", "123519", {}, "cannot parse date string [2303] because the length is not 6"},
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
      {"ab0394", "123519", {}, "%s as \"YYYY-MM-DD hh:mm:ss\": bad day"},
      {"23ab94", "123519", {}, "%s as \"YYYY-MM-DD hh:mm:ss\": bad month"},
      {"2303ab", "123519", {}, "%s as \"YYYY-MM-DD hh:mm:ss\": bad year"},
      {"230394", "ab3519", {}, "%s as \"YYYY-MM-DD hh:mm:ss\": bad hour"},
      {"230394", "123519.ab", {}, "%s as \"YYYY-MM-DD hh:mm:ss\": bad fraction"},
      {"-10394", "123519", {}, "%s as \"YYYY-MM-DD hh:mm:ss\": bad day"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.date + " " + k.time);
    const auto t = ParseDateTimeIso8601Zulu(k.date, k.time);
    if (k.error.empty()) {
      ASSERT_TRUE(t.has_value()) << t.error().Text();
      EXPECT_EQ(*t, k.want);
      continue;
    }
    ASSERT_FALSE(t.has_value());
    std::string want = k.error;
    // Range and format errors quote the two ISO texts joined, so the expected message is built
    // from the same two helpers; cases whose own parsing fails carry no placeholder.
    if (const size_t at = want.find("%s"); at != std::string::npos) {
      want.replace(at, 2,
                   "parsing time \"" + *ParseDateTime(k.date) + " " + *ParseTimeIso(k.time) + "\"");
    }
    EXPECT_EQ(t.error().Text(), want);
  }
}

// The direct reading of plain digits gives what reading the ISO texts gives, value or error.
TEST(ParseDateTimeIso8601Zulu, AgreesWithReadingTheIsoTexts) {
  std::mt19937 rng(7);
  // The digits appear four times in the alphabet, so random texts are mostly digits, with a point,
  // signs, a space and a letter among them.
  const std::string alphabet = "0123456789012345678901234567890123456789.+- a";
  auto text = [&](size_t n) {
    std::string t;
    for (size_t k = 0; k < n; ++k) t.push_back(alphabet[rng() % alphabet.size()]);
    return t;
  };
  // The bounds reach just past the valid ranges (day 32, month 13, hour 24, minute and second 60,
  // and zero day or month), so range errors are common alongside successes.
  auto digits = [&](int from, int to) {  // two digits in [from, to]
    const int v = from + static_cast<int>(rng() % static_cast<unsigned>(to - from + 1));
    return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
  };
  int successes = 0;
  for (int round = 0; round < 100000; ++round) {
    std::string date, time;
    // One round in four uses free text of 5 to 7 date and 5 to 12 time characters, reaching length
    // errors and bad characters.
    if (rng() % 4 == 0) {
      date = text(5 + rng() % 3);
      time = text(5 + rng() % 8);
    } else {  // mostly plausible values near the edges of their ranges
      date = digits(0, 32) + digits(0, 13) + digits(0, 99);
      time = digits(0, 24) + digits(0, 60) + digits(0, 60);
      // A fraction of up to five digits is later cut to three by ParseTimeIso; one time in ten
      // ".5" follows, giving a second point.
      if (rng() % 2) time.append(1, '.').append(std::to_string(rng() % 100000));
      if (rng() % 10 == 0) time += ".5";
    }
    const auto direct = ParseDateTimeIso8601Zulu(date, time);
    // This holds the two-step result: the error of the first step that fails, or else ReadDateTime
    // on both ISO texts.
    std::optional<errors::Result<system_clock::time_point>> viaTexts;
    const auto isoDate = ParseDateTime(date);
    const auto isoTime = ParseTimeIso(time);
    if (!isoDate) {
      viaTexts.emplace(isoDate.error());
    } else if (!isoTime) {
      viaTexts.emplace(isoTime.error());
    } else {
      viaTexts.emplace(ReadDateTime(*isoDate, *isoTime));
    }
    // The direct reading must agree on success, on the exact time point and on the error text.
    ASSERT_EQ(direct.has_value(), viaTexts->has_value()) << date << " " << time;
    if (direct) {
      ++successes;
      ASSERT_EQ(*direct, **viaTexts) << date << " " << time;
    } else {
      ASSERT_EQ(direct.error().Text(), viaTexts->error().Text());
    }
  }
  // Bounding successes between 10000 and 90000 of the 100000 rounds shows that both outcomes occur
  // often in the sample.
  EXPECT_GT(successes, 10000);  // both ways are well exercised
  EXPECT_LT(successes, 90000);
}

}  // namespace
}  // namespace position::nmea
