/*
 * Checks that GetType returns a value for one complete GGA sentence.
 */
#include <gtest/gtest.h>

#include "position/internal/hal/ccutcpclient/nmea/nmea_parser.h"
TEST(Smoke, Builds) {
  EXPECT_TRUE(nmea::GetType("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47")
                  .has_value());
}
