/*
 * Checks the encoded speed message against a regex of the whole body. This pins the key order, the
 * fixed "TCMS" source, the one-decimal speed text and millisecond UTC timestamps. It also checks
 * that the unit number is escaped like any other string.
 */
#include "source/flirttcmsclient/speed_message.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

#include "shared/jsonenc/writer.h"

namespace position::flirttcmsclient {
namespace {

// An RFC 3339 time with exactly three fractional digits and a Z suffix; the fixed width lets two
// such times be compared as strings.
const std::string kTime = R"re(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)re";

// The whole body; `speedText` is a pattern, both times are captured.
std::regex SpeedBody(const std::string& rsu, const std::string& speedText) {
  // Capture group 1 is the generation time and group 2 the measurement time. rsu is spliced into
  // the pattern unescaped, so it must contain no regex metacharacters.
  return std::regex(
      R"re(\{"TSB-Header":\{"rollingStockNumber":")re" + rsu + R"re(","timeOfGeneration":"()re" +
      kTime + R"re()"\},"SpeedOverGroundValues":\{"rollingStockSpeedOverGround":")re" + speedText +
      R"re(","MeasurementMetaData":\{"source":"TCMS","timeOfMeasurement":"()re" + kTime +
      R"re()"\}\}\})re");
}

TEST(BuildSpeedOverGroundForIt, EncodesTheSpeedAsTextWithOneDecimal) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double speed;
    const char* text;
  };
  // -12.25 is exact in binary, so "%.1f" rounds the tie to the even digit and gives -12.2.
  const Case cases[] = {
      {static_cast<double>(87.26f), R"re(87\.3)re"},
      {0, R"re(0\.0)re"},
      {5, R"re(5\.0)re"},
      {std::nan(""), "NaN"},
      {inf, R"re(\+Inf)re"},
      {-inf, "-Inf"},
      {-12.25, R"re(-12\.2)re"},
  };
  for (const Case& c : cases) {
    const SpeedOverGroundForIt m = BuildSpeedOverGroundForIt("9001", c.speed);
    auto body = jsonenc::Encode(m);
    ASSERT_TRUE(body) << body.error().Text();
    std::smatch match;
    ASSERT_TRUE(std::regex_match(*body, match, SpeedBody("9001", c.text))) << *body;
    // The measurement time is taken after the generation time.
    EXPECT_LE(match[1].str(), match[2].str());
    EXPECT_EQ(m.tsbHeader.timeOfGeneration, match[1].str());
  }
}

TEST(BuildSpeedOverGroundForIt, TheUnitNumberIsEscapedLikeEveryText) {
  auto body = jsonenc::Encode(BuildSpeedOverGroundForIt("a\"<b>", 1));
  ASSERT_TRUE(body);
  EXPECT_NE(body->find(R"re("rollingStockNumber":"a\"\u003cb\u003e")re"), std::string::npos)
      << *body;
}

}  // namespace
}  // namespace position::flirttcmsclient
