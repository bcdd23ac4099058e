// Value parsers (numbers, times, dates, coordinates) and the text forms of Time and Date.
#include "shared/nmea/types.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace position::nmea {
namespace {

TEST(ParseDecimalInt, OptionalSignAndDigitsOnly) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> want;
  };
  // Only one optional sign followed by at least one decimal digit is accepted. The int64 edges
  // reach the overflow-checked path: INT64_MAX and INT64_MIN parse, and one past INT64_MAX gives
  // nullopt.
  const std::vector<Case> cases = {
      {"0", 0},
      {"08", 8},
      {"+5", 5},
      {"-5", -5},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"--1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"1_000", std::nullopt},
  };
  // The brackets make leading or trailing spaces in a failing text visible.
  for (const Case& c : cases) EXPECT_EQ(ParseDecimalInt(c.text), c.want) << "[" << c.text << "]";
}

TEST(ParseDecimalFloat, SignDigitsPointExponent) {
  struct Case {
    std::string text;
    NumberError err;
    double want = 0;
  };
  // A point needs digits on at least one side, and an exponent needs its own digits. Underflow
  // reads as zero without error, while overflow (1e400, or 0.1e310, still above the double range)
  // is Range. Words such as inf and NaN, hex floats and separators are Syntax.
  const std::vector<Case> cases = {
      {"1.5", NumberError::None, 1.5},
      {"-0.5", NumberError::None, -0.5},
      {"+2", NumberError::None, 2},
      {".5", NumberError::None, 0.5},
      {"5.", NumberError::None, 5},
      {"022.4", NumberError::None, 22.4},
      {"1e3", NumberError::None, 1000},
      {"1E-3", NumberError::None, 0.001},
      {"2.5e+2", NumberError::None, 250},
      {"1e-400", NumberError::None, 0},  // too small for a double: zero
      {"0.0000000000000000000001e-390", NumberError::None, 0},
      {"1e308", NumberError::None, 1e308},
      {"1e400", NumberError::Range},
      {"0.1e310", NumberError::Range},
      {"", NumberError::Syntax},
      {".", NumberError::Syntax},
      {"-", NumberError::Syntax},
      {"e5", NumberError::Syntax},
      {"1e", NumberError::Syntax},
      {"1e+", NumberError::Syntax},
      {"1.2.3", NumberError::Syntax},
      {"1,5", NumberError::Syntax},
      {"--1", NumberError::Syntax},
      {"+-1", NumberError::Syntax},
      {" 1", NumberError::Syntax},
      {"1 ", NumberError::Syntax},
      {"inf", NumberError::Syntax},
      {"-Infinity", NumberError::Syntax},
      {"NaN", NumberError::Syntax},
      {"0x1p3", NumberError::Syntax},
      {"1_0", NumberError::Syntax},
  };
  for (const Case& c : cases) {
    // got starts at -7, so a successful parse that never wrote its output fails the comparison;
    // the value is checked only when None is expected.
    double got = -7;
    EXPECT_EQ(ParseDecimalFloat(c.text, got), c.err) << "[" << c.text << "]";
    if (c.err == NumberError::None) {
      EXPECT_EQ(got, c.want) << "[" << c.text << "]";
    }
  }
  // Underflow keeps the sign: "-1e-400" must give negative zero, which compares equal to 0, so
  // signbit checks the sign on its own.
  double negativeZero = 1;
  ASSERT_EQ(ParseDecimalFloat("-1e-400", negativeZero), NumberError::None);
  EXPECT_TRUE(negativeZero == 0 && std::signbit(negativeZero));
}

// The fast path for short mantissas must give the very double that a correctly rounding reader
// gives, for every notation it takes.
TEST(ParseDecimalFloat, EqualsFromCharsBitForBit) {
  // The fixed seed yields the same 200000 texts on every run, so a failure can be reproduced from
  // its printed text.
  std::mt19937 rng(20240601);
  auto digits = [&](int n) {
    std::string d;
    for (int k = 0; k < n; ++k) d.push_back(static_cast<char>('0' + rng() % 10));
    return d;
  };
  for (int round = 0; round < 200000; ++round) {
    std::string text;
    if (rng() % 4 == 0) text.push_back(rng() % 2 ? '-' : '+');
    const int integerDigits = static_cast<int>(rng() % 12);
    // Fractions mostly have under 10 digits, but one time in eight up to 24, so with up to 11
    // integer digits texts past 19 significant digits, and past the fast path, occur.
    const int fractionDigits = static_cast<int>(rng() % (rng() % 8 == 0 ? 25 : 10));
    text += digits(integerDigits);
    // A point always follows when there are no integer digits, and a "0" is added if the fraction
    // is empty too, so every text has a digit (".0" at least).
    if (integerDigits == 0 || rng() % 3 != 0) text.append(1, '.').append(digits(fractionDigits));
    if (integerDigits == 0 && fractionDigits == 0) text += "0";
    // One text in five takes an exponent of 0 to 39, in either letter case and with an optional
    // sign, so the combined power of ten falls both inside and outside the fast path's range of
    // ±22.
    if (rng() % 5 == 0) {
      text += rng() % 2 ? "e" : "E";
      if (rng() % 2) text.push_back(rng() % 2 ? '-' : '+');
      text += std::to_string(rng() % 40);
    }
    double got = 0;
    ASSERT_EQ(ParseDecimalFloat(text, got), NumberError::None) << text;
    // std::from_chars takes no leading '+', so the reference reading starts after it; a '-' stays,
    // since from_chars reads that sign.
    const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
    double want = 0;
    const auto r = std::from_chars(begin, text.data() + text.size(), want);
    ASSERT_EQ(r.ec, std::errc()) << text;
    // memcmp compares bit patterns, so even negative against positive zero, which == calls equal,
    // fails here.
    ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << text << " " << got << " " << want;
    // The field reader's form, which reads on to the string's NUL, gives the very same double.
    double field = 0;
    ASSERT_EQ(ParseDecimalFloat<NonDigitAfter>(text, field), NumberError::None) << text;
    ASSERT_EQ(std::memcmp(&field, &want, sizeof field), 0) << text;
  }
}

// The digits are read several at a time: a stray byte at any place of a run, next to the digits in
// the code table ('/' and ':') or with the high bit set (which carries when added to), is refused,
// and nothing past the end of the text is read, even where more digits follow in memory.
TEST(ParseDecimalFloat, EveryPlaceOfLongDigitRuns) {
  // Prefixes of 1 to 19 digits of this run are tested with the stray byte at each position, in
  // four framings: bare, after a sign, before a fraction, and as the fraction.
  const std::string run = "12345678901234567890";
  // A '\0' inside the text must be refused as a stray byte by both forms, not taken for the text's
  // end.
  for (const char stray : {'/', ':', 'x', ' ', ',', '\0', '\xFA', '\xC6', '\xFF'}) {
    for (size_t length = 1; length <= 19; ++length) {
      for (size_t at = 0; at < length; ++at) {
        std::string text = run.substr(0, length);
        text[at] = stray;
        const auto joined = [](std::string_view a, std::string_view b) {
          return std::string(a).append(b);
        };
        // Both the plain and the NonDigitAfter form must give Syntax, whichever part of the number
        // holds the run.
        for (const std::string& t :
             {text, joined("-", text), joined(text, ".5"), joined("1.", text)}) {
          double got = 0;
          EXPECT_EQ(ParseDecimalFloat(t, got), NumberError::Syntax)
              << "[" << t << "] stray " << static_cast<int>(stray) << " at " << at;
          EXPECT_EQ(ParseDecimalFloat<NonDigitAfter>(t, got), NumberError::Syntax)
              << "[" << t << "] stray " << static_cast<int>(stray) << " at " << at;
        }
      }
    }
  }
  // Every placement of a point in runs of 1 to 20 digits, from ".123" to "123.", must read exactly
  // as from_chars reads it.
  for (size_t length = 1; length <= run.size(); ++length) {
    for (size_t point = 0; point <= length; ++point) {
      const std::string text =
          std::string(run, 0, point).append(".").append(run, point, length - point);
      // Digits right behind the text in memory: the view ends before them.
      const std::string memory = std::string(text).append("987654321");
      // The view's size leaves out the appended digits, so reading any of them would change the
      // value and fail the bit comparison.
      const std::string_view view(memory.data(), text.size());
      double got = 0;
      ASSERT_EQ(ParseDecimalFloat(view, got), NumberError::None) << view;
      double want = 0;
      std::from_chars(text.data(), text.data() + text.size(), want);
      EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << view << " " << got << " " << want;
    }
  }
}

// The field reader's coordinate parser gives what ParseLatLong gives for the joined text when the
// letter is one of the axis; a letter of the other axis that ParseLatLong would take is refused
// with the joined text's "unknown format" error.
TEST(ParseLatLongParts, AgreesWithParseLatLongOfTheJoinedText) {
  // Each number text meets each direction text, so the two parsers are compared on empty, blank,
  // malformed and out-of-range numbers and on directions that are not single axis letters.
  const std::vector<std::string> numbers = {"4807.038", "",   " ",        "48 07",  "abc",
                                            "1e400",    "-0", "\xC2\xA0", "9000.6", "\t"};
  const std::vector<std::string> directions = {"N", "S", "E",  "W",           "",
                                               " ", "n", "N ", "\xE3\x80\x80"};
  for (const Axis axis : {Axis::Latitude, Axis::Longitude}) {
    const std::string_view letters = axis == Axis::Latitude ? "NS" : "EW";
    for (const std::string& n : numbers) {
      for (const std::string& d : directions) {
        SCOPED_TRACE("[" + n + "] [" + d + "] " + std::string(letters));
        const auto parts = ParseLatLongParts(n, d, axis);
        const auto joined = ParseLatLong(n + " " + d);
        // Only a single character that is one of the axis' two letters counts, so "N " and
        // lower-case "n" do not.
        const bool ofAxis = d.size() == 1 && letters.find(d[0]) != std::string_view::npos;
        // Where the joined text parses only thanks to a letter of the other axis, such as "E" for
        // a latitude, the parts parser must refuse it, quoting the joined text.
        if (joined && !ofAxis) {
          ASSERT_FALSE(parts.has_value());
          EXPECT_EQ(parts.error().Text(), "cannot parse [" + n + " " + d + "], unknown format");
          continue;
        }
        // Everywhere else the two must agree on success, and then on the value or on the exact
        // error text.
        ASSERT_EQ(parts.has_value(), joined.has_value());
        if (parts) {
          EXPECT_EQ(*parts, *joined);
        } else {
          EXPECT_EQ(parts.error().Text(), joined.error().Text());
        }
      }
    }
  }
}

TEST(ParseTime, Cases) {
  struct Case {
    std::string text;
    std::string error;  // empty: succeeds
    Time want = {};
  };
  // An empty text is no error but a Time with valid false. The fraction is rounded to milliseconds
  // without carrying, so ".9999" gives 19 seconds and 1000 ms, since round(0.9999 * 1000) is 1000.
  // The digits are not range-checked.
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
    const auto t = ParseTime(c.text);
    if (!c.error.empty()) {
      ASSERT_FALSE(t.has_value());
      EXPECT_EQ(t.error().Text(), c.error);
      continue;
    }
    // On an unexpected failure the error text is printed with the assertion.
    ASSERT_TRUE(t.has_value()) << t.error().Text();
    EXPECT_EQ(t->valid, c.want.valid);
    EXPECT_EQ(t->hour, c.want.hour);
    EXPECT_EQ(t->minute, c.want.minute);
    EXPECT_EQ(t->second, c.want.second);
    EXPECT_EQ(t->millisecond, c.want.millisecond);
  }
}

TEST(ParseDate, Cases) {
  struct Case {
    std::string text;
    std::string error = {};
    Date want = {};
  };
  // Six characters are read as three two-character integers without a range check, and a sign is
  // part of an integer, so "-1" is day -1. A pair that is no integer gives an error whose text is
  // just the input; a wrong length gives the ddmmyy message.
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
    const auto d = ParseDate(c.text);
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

// An empty error means the parse must succeed with a value within 1e-12 of want.
struct CoordinateCase {
  std::string text;
  std::string error;
  double want = 0;
};

// The ParseGPS and ParseLatLong tests share this check: they take the same texts and differ only
// in their error messages.
void checkCoordinates(const std::vector<CoordinateCase>& cases,
                      errors::Result<double> (*parseFn)(std::string_view)) {
  for (const CoordinateCase& c : cases) {
    SCOPED_TRACE("[" + c.text + "]");
    const auto v = parseFn(c.text);
    if (!c.error.empty()) {
      ASSERT_FALSE(v.has_value());
      EXPECT_EQ(v.error().Text(), c.error);
      continue;
    }
    ASSERT_TRUE(v.has_value()) << v.error().Text();
    // Degrees come from arithmetic on minutes, so values are compared with a tolerance: "4807.038"
    // is 48 + 7.038 / 60 = 48.1173.
    EXPECT_NEAR(*v, c.want, 1e-12);
  }
}

TEST(ParseGPS, Cases) {
  // Exactly one space must separate number and direction; none, a second one or a doubled one is
  // "invalid format". The number's own errors come next, and the direction must be upper-case N,
  // S, E or W.
  checkCoordinates(
      {
          {"4807.038 N", "", 48.1173},
          {"4807.038 S", "", -48.1173},
          {"01131.000 E", "", 11.0 + 31.0 / 60},
          {"01131.000 W", "", -(11.0 + 31.0 / 60)},
          {"9000.000 N", "", 90},
          {"0 N", "", 0},
          {"5959.999 N", "", 59 + 59.999 / 60},
          {"4807.038", "invalid format: 4807.038"},
          {"4807.038 N X", "invalid format: 4807.038 N X"},
          {"4807.038  N", "invalid format: 4807.038  N"},
          {"", "invalid format: "},
          {"abc N", "parse error: parsing \"abc\": invalid syntax"},
          {" N", "parse error: parsing \"\": invalid syntax"},
          {"1e400 N", "parse error: parsing \"1e400\": value out of range"},
          {"4807.038 Q", "invalid direction [Q]"},
          {"4807.038 n", "invalid direction [n]"},
          {"4807.038 ", "invalid direction []"},
      },
      ParseGPS);
}

TEST(ParseLatLong, Cases) {
  // Empty or blank text gets the "no latitude or longitude" message, and every other ParseGPS
  // failure is replaced by "unknown format" with the whole text.
  checkCoordinates(
      {
          {"4807.038 N", "", 48.1173},
          {"01131.000 W", "", -(11.0 + 31.0 / 60)},
          {"", "cannot parse [], no latitude or longitude"},
          {" ", "cannot parse [ ], no latitude or longitude"},
          {" \t\r\n", "cannot parse [ \t\r\n], no latitude or longitude"},
          {"4807.038 n", "cannot parse [4807.038 n], unknown format"},
          {"4807.038 ", "cannot parse [4807.038 ], unknown format"},
          {"abc N", "cannot parse [abc N], unknown format"},
          {"48 07.038 N", "cannot parse [48 07.038 N], unknown format"},
      },
      ParseLatLong);
}

// Time::String writes the milliseconds as four decimals of the seconds (250 ms is ".2500"), while
// ToZuluTime drops them. Date::String keeps a negative day's sign inside its two characters.
TEST(TextForms, TimeAndDate) {
  EXPECT_EQ((Time{true, 12, 5, 7, 250}).String(), "12:05:07.2500");
  EXPECT_EQ((Time{true, 7, 3, 9, 50}).String(), "07:03:09.0500");
  EXPECT_EQ((Time{true, 23, 59, 59, 999}).String(), "23:59:59.9990");
  EXPECT_EQ((Time{}).String(), "00:00:00.0000");
  EXPECT_EQ((Time{true, 12, 5, 7, 250}).ToZuluTime(), "12:05:07Z");
  EXPECT_EQ((Time{}).ToZuluTime(), "00:00:00Z");
  EXPECT_EQ((Date{true, 31, 12, 23}).String(), "31/12/23");
  EXPECT_EQ((Date{true, 1, 2, 3}).String(), "01/02/03");
  EXPECT_EQ((Date{true, -1, 2, 3}).String(), "-1/02/03");
}

}  // namespace
}  // namespace position::nmea
