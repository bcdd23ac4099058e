// Helpers for the decoder's tests: sentences with their checksum appended, a few well-known valid
// sentences, and the check of a decoding error's text.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "shared/errors/error.h"

namespace position::nmea::testing {

// `body` ("$GPGGA,...", start character included) followed by "*" and its two-digit checksum,
// computed here independently of the decoder.
inline std::string WithChecksum(std::string_view body) {
  unsigned sum = 0;
  for (char c : body.substr(1)) sum ^= static_cast<unsigned char>(c);
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02X", sum);
  return std::string(body) + "*" + digits;
}

inline constexpr std::string_view kGGA =
    "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";
inline constexpr std::string_view kRMC =
    "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";
inline constexpr std::string_view kGSA = "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39";

// No error when `want` is empty, else an error with exactly the text `want`.
inline void ExpectError(const std::optional<errors::Error>& got, const std::string& want) {
  if (want.empty()) {
    EXPECT_FALSE(got.has_value()) << got->Text();
  } else {
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->Text(), want);
  }
}

}  // namespace position::nmea::testing
