// The coordinate reader: a number field and its direction letter as signed decimal degrees, and
// the texts of its errors, which quote the two fields joined by a blank.
#include "shared/nmea/coordinate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace position::nmea {
namespace {

// The axis whose letter `letter` is; nullopt for any other text.
std::optional<Axis> AxisOf(std::string_view letter) {
  if (letter == "N" || letter == "S") return Axis::Latitude;
  if (letter == "E" || letter == "W") return Axis::Longitude;
  return std::nullopt;
}

// The usual coordinate is read inline, everything else by the general path: both give the same
// value or error text, within the text and read up to the field's terminator. A pair that reads as
// a coordinate of its letter's axis is refused for the other axis with the joined text's "unknown
// format" error.
TEST(ReadCoordinate, InlineReadingAgreesWithTheGeneralPath) {
  const std::vector<std::string> numbers = {"4807.038", "",   " ",        "48 07",  "abc",
                                            "1e400",    "-0", "\xC2\xA0", "9000.6", "\t"};
  const std::vector<std::string> directions = {"N", "S", "E",  "W",           "",
                                               " ", "n", "N ", "\xE3\x80\x80"};
  for (const Axis axis : {Axis::Latitude, Axis::Longitude}) {
    const std::string_view letters = axis == Axis::Latitude ? "NS" : "EW";
    for (const std::string& n : numbers) {
      for (const std::string& d : directions) {
        SCOPED_TRACE("[" + n + "] [" + d + "] " + std::string(letters));
        const auto parts = ReadCoordinate(n, d, axis);
        const bool ofAxis = d.size() == 1 && letters.find(d[0]) != std::string_view::npos;
        const std::optional<Axis> letterAxis = AxisOf(d);
        if (letterAxis && ReadCoordinate(n, d, *letterAxis) && !ofAxis) {
          ASSERT_FALSE(parts.has_value());
          EXPECT_EQ(parts.error().Text(), "cannot parse [" + n + " " + d + "], unknown format");
          continue;
        }
        const auto general = ReadAnyCoordinate(n, d, axis);
        // The fields as a framed sentence holds them: each followed by its terminator.
        const std::string sentence = n + "," + d + "*";
        const std::string_view number = std::string_view(sentence).substr(0, n.size());
        const std::string_view letter = std::string_view(sentence).substr(n.size() + 1, d.size());
        const auto terminated = ReadCoordinate<BeforeTerminator>(number, letter, axis);
        for (const auto* read : {&parts, &terminated}) {
          ASSERT_EQ(read->has_value(), general.has_value());
          if (*read) {
            EXPECT_EQ(**read, *general);
          } else {
            EXPECT_EQ(read->error().Text(), general.error().Text());
          }
        }
      }
    }
  }
}

// Each text is a number field and a letter field joined by a blank, "4807.038 N": it is split at
// its first blank and read for the letter's axis, or for either axis when the letter is of none.
struct CoordinateCase {
  std::string text;
  std::string error;
  double want = 0;
};

void CheckCoordinates(const std::vector<CoordinateCase>& cases) {
  for (const CoordinateCase& c : cases) {
    SCOPED_TRACE("[" + c.text + "]");
    const size_t blank = c.text.find(' ');
    ASSERT_NE(blank, std::string::npos);
    const std::string_view number = std::string_view(c.text).substr(0, blank);
    const std::string_view letter = std::string_view(c.text).substr(blank + 1);
    const std::optional<Axis> letterAxis = AxisOf(letter);
    std::vector<Axis> axes = {Axis::Latitude, Axis::Longitude};
    if (letterAxis) axes = {*letterAxis};
    for (const Axis axis : axes) {
      const auto v = ReadCoordinate(number, letter, axis);
      if (!c.error.empty()) {
        ASSERT_FALSE(v.has_value());
        EXPECT_EQ(v.error().Text(), c.error);
        continue;
      }
      ASSERT_TRUE(v.has_value()) << v.error().Text();
      EXPECT_NEAR(*v, c.want, 1e-12);
    }
  }
}

TEST(ReadCoordinate, NmeaFormAsSignedDegrees) {
  CheckCoordinates({
      {"4807.038 N", "", 48.1173},
      {"4807.038 S", "", -48.1173},
      {"01131.000 E", "", 11.0 + 31.0 / 60},
      {"01131.000 W", "", -(11.0 + 31.0 / 60)},
      {"9000.000 N", "", 90},
      {"0 N", "", 0},
      {"5959.999 N", "", 59 + 59.999 / 60},
  });
}

TEST(ReadCoordinate, Cases) {
  CheckCoordinates({
      {"4807.038 N", "", 48.1173},
      {"01131.000 W", "", -(11.0 + 31.0 / 60)},
      {" ", "cannot parse [ ], no latitude or longitude"},
      {" \t\r\n", "cannot parse [ \t\r\n], no latitude or longitude"},
      {"4807.038 n", "cannot parse [4807.038 n], unknown format"},
      {"4807.038 ", "cannot parse [4807.038 ], unknown format"},
      {"abc N", "cannot parse [abc N], unknown format"},
      {"48 07.038 N", "cannot parse [48 07.038 N], unknown format"},
  });
}

}  // namespace
}  // namespace position::nmea
