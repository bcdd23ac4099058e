// NMEA sentence texts for tests: framing with a computed checksum, and a fix as RMC, GSA and GGA.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace position::ccutcpclient::testing {

// "$<body>*<checksum>" with the right checksum.
inline std::string Framed(std::string_view body) {
  unsigned char sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", sum);
  return std::string("$") + std::string(body) + "*" + hex;
}

// The same with a checksum that is off by one.
inline std::string BadChecksum(std::string_view body) {
  std::string s = Framed(body);
  s.back() = s.back() == '0' ? '1' : '0';
  return s;
}

// One fix: 2024-03-23 12:35:19 UTC, 48°07.038' N 11°31.000' E, 545.4 m, 8 satellites.
inline const std::string kRMC =
    Framed("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230324,003.1,W");
inline const std::string kGSA = Framed("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1");
inline const std::string kGGA =
    Framed("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");

}  // namespace position::ccutcpclient::testing
