#include "delivery/nearstop/state_determination_message.h"

#include <gtest/gtest.h>

#include <regex>

#include "shared/datetimeutil/datetimeutil.h"
#include "shared/jsonenc/writer.h"

namespace position::nearstop {
namespace {

using namespace std::chrono;

TEST(BuildStateDeterminationMessage, CarriesTheMeasurementTimeAndALiteralTrue) {
  // 2023-06-27T14:16:57.123456Z: the state time is the measurement's, cut to milliseconds.
  const auto measured = sys_days{year{2023} / 6 / 27} + 14h + 16min + 57s + 123456us;
  const speed::SpeedOverGroundMeasurement m{5.0, time_point_cast<system_clock::duration>(measured)};
  const auto before = system_clock::now();
  const StateDeterminationMessage msg = BuildStateDeterminationMessage("4711", m, "Stopped");
  const auto after = system_clock::now();
  auto body = jsonenc::Encode(msg);
  ASSERT_TRUE(body) << body.error().Text();
  const std::regex want(
      R"re(\{"TSB-Header":\{"rollingStockNumber":"4711","timeOfGeneration":")re"
      R"re((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"\},)re"
      R"re("StateDeterminationValues":\[\{"source":"TCMS","stateTime":"2023-06-27T14:16:57\.123Z",)re"
      R"re("name":"NearStop","value":"Stopped","validity":true\}\]\})re");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(*body, match, want)) << *body;
  // The generation time is the time of building, not of measuring (same text form, so the texts
  // compare like the times).
  EXPECT_GE(match[1].str(), datetimeutil::ToRfc3339DateTime(before));
  EXPECT_LE(match[1].str(), datetimeutil::ToRfc3339DateTime(after));
}

}  // namespace
}  // namespace position::nearstop
