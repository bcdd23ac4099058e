/*
 * Checks DeriveNearStop at and around the 5.0 threshold. NaN and +inf give "Rolling", while
 * negatives, -0 and -inf give "Stopped".
 */
#include "delivery/nearstop/near_stop_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace position::nearstop {
namespace {

TEST(DeriveNearStop, StoppedAtOrBelowFiveRollingAboveAndForNaN) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double speed;
    const char* want;
  };
  const Case cases[] = {
      {5.0, "Stopped"},
      {5.05, "Rolling"},
      {0, "Stopped"},
      {-3, "Stopped"},
      {-0.0, "Stopped"},
      {std::nextafter(5.0, 6.0), "Rolling"},
      {87.26, "Rolling"},
      {std::nan(""), "Rolling"},
      {inf, "Rolling"},
      {-inf, "Stopped"},
      {static_cast<double>(5.0f), "Stopped"},
  };
  for (const Case& c : cases) EXPECT_EQ(DeriveNearStop(c.speed), c.want) << c.speed;
}

}  // namespace
}  // namespace position::nearstop
