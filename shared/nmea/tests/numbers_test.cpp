// The number readers: decimal integers and decimal numbers.
#include "shared/nmea/numbers.h"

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

TEST(ReadInteger, OptionalSignAndDigitsOnly) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> want;
  };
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
  for (const Case& c : cases) EXPECT_EQ(ReadInteger(c.text), c.want) << "[" << c.text << "]";
}

TEST(ReadNumber, SignDigitsPointExponent) {
  struct Case {
    std::string text;
    NumberError err;
    double want = 0;
  };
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
    double got = -7;
    EXPECT_EQ(ReadNumber(c.text, got), c.err) << "[" << c.text << "]";
    if (c.err == NumberError::None) {
      EXPECT_EQ(got, c.want) << "[" << c.text << "]";
    }
  }
  double negativeZero = 1;
  ASSERT_EQ(ReadNumber("-1e-400", negativeZero), NumberError::None);
  EXPECT_TRUE(negativeZero == 0 && std::signbit(negativeZero));
}

// The fast path for short mantissas must give the very double that a correctly rounding reader
// gives, for every notation it takes.
TEST(ReadNumber, EqualsFromCharsBitForBit) {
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
    const int fractionDigits = static_cast<int>(rng() % (rng() % 8 == 0 ? 25 : 10));
    text += digits(integerDigits);
    if (integerDigits == 0 || rng() % 3 != 0) text.append(1, '.').append(digits(fractionDigits));
    if (integerDigits == 0 && fractionDigits == 0) text += "0";
    if (rng() % 5 == 0) {
      text += rng() % 2 ? "e" : "E";
      if (rng() % 2) text.push_back(rng() % 2 ? '-' : '+');
      text += std::to_string(rng() % 40);
    }
    double got = 0;
    ASSERT_EQ(ReadNumber(text, got), NumberError::None) << text;
    const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
    double want = 0;
    const auto r = std::from_chars(begin, text.data() + text.size(), want);
    ASSERT_EQ(r.ec, std::errc()) << text;
    ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << text << " " << got << " " << want;
    // The field reader's form, which reads on to the field's terminator, gives the very same
    // double.
    const std::string sentence = text + ",";
    double field = 0;
    ASSERT_EQ(
        ReadNumber<BeforeTerminator>(std::string_view(sentence).substr(0, text.size()), field),
        NumberError::None)
        << text;
    ASSERT_EQ(std::memcmp(&field, &want, sizeof field), 0) << text;
  }
}

// The digits are read several at a time: a stray byte at any place of a run, next to the digits in
// the code table ('/' and ':') or with the high bit set (which carries when added to), is refused,
// and nothing past the end of the text is read, even where more digits follow in memory.
TEST(ReadNumber, EveryPlaceOfLongDigitRuns) {
  const std::string run = "12345678901234567890";
  for (const char stray : {'/', ':', 'x', ' ', ',', '\0', '\xFA', '\xC6', '\xFF'}) {
    for (size_t length = 1; length <= 19; ++length) {
      for (size_t at = 0; at < length; ++at) {
        std::string text = run.substr(0, length);
        text[at] = stray;
        const auto joined = [](std::string_view a, std::string_view b) {
          return std::string(a).append(b);
        };
        for (const std::string& t :
             {text, joined("-", text), joined(text, ".5"), joined("1.", text)}) {
          double got = 0;
          EXPECT_EQ(ReadNumber(t, got), NumberError::Syntax)
              << "[" << t << "] stray " << static_cast<int>(stray) << " at " << at;
          // As a field: followed by its terminator.
          const std::string field = t + "*";
          EXPECT_EQ(ReadNumber<BeforeTerminator>(std::string_view(field).substr(0, t.size()), got),
                    NumberError::Syntax)
              << "[" << t << "] stray " << static_cast<int>(stray) << " at " << at;
        }
      }
    }
  }
  for (size_t length = 1; length <= run.size(); ++length) {
    for (size_t point = 0; point <= length; ++point) {
      const std::string text =
          std::string(run, 0, point).append(".").append(run, point, length - point);
      // Digits right behind the text in memory: the view ends before them.
      const std::string memory = std::string(text).append("987654321");
      const std::string_view view(memory.data(), text.size());
      double got = 0;
      ASSERT_EQ(ReadNumber(view, got), NumberError::None) << view;
      double want = 0;
      std::from_chars(text.data(), text.data() + text.size(), want);
      EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << view << " " << got << " " << want;
    }
  }
}

}  // namespace
}  // namespace position::nmea
