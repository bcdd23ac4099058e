// Extraction of position (GGA), heading and speed (RMC) and dilution of precision (GSA), and the
// validation of a position.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "shared/nmea/decoder.h"
#include "shared/nmea/tests/test_sentences.h"
#include "shared/nmea/tests/text_forms.h"

namespace position::nmea {
namespace {

using namespace std::chrono;
using testing::ExpectError;
using testing::kGGA;
using testing::kGSA;
using testing::kRMC;
using testing::WithChecksum;

// LocalCentury times 100, the first year of the local clock's century: a LocalCentury of 20 gives
// 2000. RMC dates carry only a two-digit year yy, so the expected years below are built as
// CenturyStart() + yy.
int CenturyStart() { return testing::LocalCentury() * 100; }

// Builds the expected UTC time point from sys_days of the calendar date plus the time parts.
// Components are added, not range-checked.
system_clock::time_point Utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0) {
  return sys_days{std::chrono::year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s} +
         milliseconds{ms};
}

// Every case gives the whole Position expected from ParseGGA, error cases included. There the zero
// record is expected, so a field left filled beside an error fails the test.
TEST(ParseGGA, Cases) {
  struct Case {
    std::string name, sentence, time;
    std::int64_t satellites;
    double lat, lon, elevation;
    std::string fixQuality;
    double hdop;
    std::string error;
  };
  // The trailing CR LF stays in the sentence so the error can be checked to quote the whole input,
  // line ending and all.
  const std::string rmcWithCRLF = std::string(kRMC) + "\r\n";
  // A framed sentence of a type the decoder does not support. It is reused after the loop to check
  // how that error is classified.
  const std::string gsv =
      WithChecksum("$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00");
  // Latitude ddmm.mmm becomes degrees plus minutes/60: 4807.038 gives 48 + 7.038/60 = 48.1173, and
  // 01131.000 gives 11 + 31/60. S and W negate the value. The "no validation here" case shows that
  // fix quality 0 with 2 satellites is still extracted; refusing such a fix is left to
  // ValidatePosition.
  const std::vector<Case> cases = {
      {"classic fix", std::string(kGGA), "12:35:19Z", 8, 48.1173, 11.0 + 31.0 / 60, 545.4, "1", 0.9,
       ""},
      {"milliseconds are dropped",
       WithChecksum("$GNGGA,123519.73,4807.038,S,01131.000,W,2,12,0.6,-3.2,M,46.9,M,,"),
       "12:35:19Z", 12, -48.1173, -(11.0 + 31.0 / 60), -3.2, "2", 0.6, ""},
      {"empty time field", WithChecksum("$GPGGA,,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
       "00:00:00Z", 8, 48.1173, 11.0 + 31.0 / 60, 545.4, "1", 0.9, ""},
      {"no validation here", WithChecksum("$GPGGA,123519,4807.038,N,01131.000,E,0,02,,,M,,M,,"),
       "12:35:19Z", 2, 48.1173, 11.0 + 31.0 / 60, 0, "0", 0, ""},
      {"an RMC sentence names its type and the whole input", rmcWithCRLF, "", 0, 0, 0, 0, "", 0,
       "ParseGGA expected Type GGA, not [RMC] for sentence [" + rmcWithCRLF + "]"},
      {"a GSV sentence is not supported", gsv, "", 0, 0, 0, 0, "", 0,
       "nmea: sentence prefix 'GPGSV' not supported"},
      {"field errors give the zero record", WithChecksum("$GPGGA,123519,,,,,0,00,99.99,,,,,,"), "",
       0, 0, 0, 0, "", 0,
       "nmea: GPGGA invalid latitude: cannot parse [ ], no latitude or longitude"},
      {"a latitude with the letter of a longitude is refused",
       WithChecksum("$GPGGA,123519,12000.000,E,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), "", 0, 0, 0,
       0, "", 0, "nmea: GPGGA invalid latitude: cannot parse [12000.000 E], unknown format"},
      {"a longitude with the letter of a latitude is refused",
       WithChecksum("$GNGGA,123519,4807.038,N,01131.000,S,1,08,0.9,545.4,M,46.9,M,,"), "", 0, 0, 0,
       0, "", 0, "nmea: GNGGA invalid longitude: cannot parse [01131.000 S], unknown format"},
      {"checksum errors pass unchanged", "$GPGGA,123519*00", "", 0, 0, 0, 0, "", 0,
       "nmea: sentence checksum mismatch [77] != [00]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ParseGGA returns a value and an error together, and both are checked for every case.
    const auto [p, err] = ParseGGA(c.sentence);
    ExpectError(err, c.error);
    // Time is compared as Zulu text "hh:mm:ssZ": milliseconds are dropped, and an empty time field
    // gives "00:00:00Z".
    EXPECT_EQ(p.time, c.time);
    EXPECT_EQ(p.satellites, c.satellites);
    // Latitude and longitude come from a division by 60 that is rarely exact, so they are compared
    // within 1e-9. The other doubles use DOUBLE_EQ's few-ulp tolerance.
    EXPECT_NEAR(p.latitude, c.lat, 1e-9);
    EXPECT_NEAR(p.longitude, c.lon, 1e-9);
    EXPECT_DOUBLE_EQ(p.elevation, c.elevation);
    EXPECT_EQ(p.fixQuality, c.fixQuality);
    EXPECT_DOUBLE_EQ(p.hdop, c.hdop);
  }
  // The error is dereferenced because the GSV case above already expects one. This checks that
  // IsNotSupportedError recognises it, not only that its text matches.
  EXPECT_TRUE(IsNotSupportedError(*ParseGGA(gsv).error));
}

// A fix quality of "0" or empty is refused before the satellite count is looked at, so "0" with 3
// satellites reports the fix quality. Otherwise fewer than 4 satellites, -1 included, is refused.
TEST(Validate, FixQualityFirstThenSatellites) {
  struct Case {
    std::string fixQuality;
    std::int64_t satellites;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"1", 4, ""},
      {"2", 12, ""},
      {"1", 3, "number of satellites should be at least 4"},
      {"6", -1, "number of satellites should be at least 4"},
      {"0", 12, "invalid or empty fix quality"},
      {"", 12, "invalid or empty fix quality"},
      {"0", 3, "invalid or empty fix quality"},
  };
  for (const Case& c : cases) {
    // Only the two fields under test are set; the rest keep their defaults.
    Position p;
    p.fixQuality = c.fixQuality;
    p.satellites = c.satellites;
    const auto v = ValidatePosition(p);
    if (c.error.empty()) {
      EXPECT_TRUE(v.has_value()) << c.fixQuality << " " << c.satellites;
    } else {
      ASSERT_FALSE(v.has_value());
      EXPECT_EQ(v.error().Text(), c.error);
    }
  }
}

TEST(ParseRMC, Cases) {
  const int c = CenturyStart();
  struct Case {
    std::string name, sentence;
    system_clock::time_point dateTime;
    double heading, speed;
    std::string error;
  };
  // Builds a checksummed RMC sentence that varies only time, validity, speed and date. Position is
  // fixed, and heading is fixed at 084.4.
  auto rmc = [](std::string_view time, std::string_view validity, std::string_view speed,
                std::string_view date) {
    return WithChecksum("$GPRMC," + std::string(time) + "," + std::string(validity) +
                        ",4807.038,N,01131.000,E," + std::string(speed) + ",084.4," +
                        std::string(date) + ",003.1,W");
  };
  const std::string gga(kGGA);
  // Speed is knots times 1.852: 10 kn gives 18.52 km/h, and 0.1 kn gives 0.1852, rounded to 0.185.
  // For 235959.9999 on 311299 the fraction rounds to 1000 ms and carries into 1 January of year c
  // + 100. Validity V or empty still fills the record but returns "no valid RMC record", and with
  // V a date error is dropped. An empty date is quoted as 00-00-00, which fails on the month
  // first.
  const std::vector<Case> cases = {
      {"classic", std::string(kRMC), Utc(c + 94, 3, 23, 12, 35, 19), 84.4, 41.485, ""},
      {"10 knots", rmc("123519", "A", "10", "230394"), Utc(c + 94, 3, 23, 12, 35, 19), 84.4, 18.52,
       ""},
      {"0.1 knot", rmc("123519", "A", "0.1", "230394"), Utc(c + 94, 3, 23, 12, 35, 19), 84.4, 0.185,
       ""},
      {"empty speed", rmc("123519", "A", "", "230394"), Utc(c + 94, 3, 23, 12, 35, 19), 84.4, 0,
       ""},
      {"fraction .5 gives 500 ms", rmc("123519.5", "A", "0", "230394"),
       Utc(c + 94, 3, 23, 12, 35, 19, 500), 84.4, 0, ""},
      {"fraction .25", rmc("123519.25", "A", "0", "230394"), Utc(c + 94, 3, 23, 12, 35, 19, 250),
       84.4, 0, ""},
      {"a fraction rounding to 1000 ms is carried into the next second",
       rmc("235959.9999", "A", "0", "311299"), Utc(c + 100, 1, 1, 0, 0, 0), 84.4, 0, ""},
      {"validity V returns the filled record", rmc("123519", "V", "10", "230394"),
       Utc(c + 94, 3, 23, 12, 35, 19), 84.4, 18.52, "no valid RMC record"},
      {"empty validity", rmc("123519", "", "10", "230394"), Utc(c + 94, 3, 23, 12, 35, 19), 84.4,
       18.52, "no valid RMC record"},
      {"empty date with validity A",
       rmc("123519", "A", "10", ""),
       {},
       84.4,
       18.52,
       "parsing time \"" + std::to_string(c / 100) + "00-00-00 12:35:19.000\": month out of range"},
      {"validity V drops the date error",
       rmc("123519", "V", "10", ""),
       {},
       84.4,
       18.52,
       "no valid RMC record"},
      {"31 February",
       rmc("123519", "A", "10", "310294"),
       {},
       84.4,
       18.52,
       "parsing time \"" + std::to_string(c + 94) + "-02-31 12:35:19.000\": day out of range"},
      {"hour 24",
       rmc("240000", "A", "10", "230394"),
       {},
       84.4,
       18.52,
       "parsing time \"" + std::to_string(c + 94) + "-03-23 24:00:00.000\": hour out of range"},
      {"empty time is midnight", rmc("", "A", "10", "230394"), Utc(c + 94, 3, 23, 0, 0, 0), 84.4,
       18.52, ""},
      {"a GGA sentence names its type",
       gga,
       {},
       0,
       0,
       "ParseRmc expected Type RMC, not [GGA] for sentence [" + gga + "]"},
      {"field errors give the zero record",
       rmc("123519", "X", "10", "230394"),
       {},
       0,
       0,
       "nmea: GPRMC invalid validity: X"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // dateTime must match the expected time point exactly, with no tolerance. Heading and speed
    // use DOUBLE_EQ.
    const auto [hs, err] = ParseRMC(k.sentence);
    ExpectError(err, k.error);
    EXPECT_EQ(hs.dateTime, k.dateTime);
    EXPECT_DOUBLE_EQ(hs.heading, k.heading);
    EXPECT_DOUBLE_EQ(hs.speed, k.speed);
  }
}

// The speed in km/h is the speed in knots times 1.852, rounded to three decimals, halves away from
// zero. Each speed below is the decimal whose km/h value times 1000 is exactly 62.5 or 187.5 in
// double arithmetic.
TEST(ParseRMC, SpeedInKilometresPerHourToThreeDecimals) {
  struct Case {
    std::string knots;
    double kmh;
  };
  // Trace: 0.03374730021598272 kn times 1.852 gives 0.0625 km/h, that is 62.5 thousandths, which
  // rounds away from zero to 63, or 0.063. The negated speed gives -0.063. 0.10124190064794816 kn
  // gives 187.5 thousandths, which rounds to 188.
  const std::vector<Case> cases = {
      {"10", 18.52},
      {"0.1", 0.185},
      {"0.03374730021598272", 0.063},  // 62.5 m/h rounds away from zero
      {"-0.03374730021598272", -0.063},
      {"0.10124190064794816", 0.188},  // 187.5 m/h
      {"0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.knots);
    const auto [hs, err] = ParseRMC(WithChecksum("$GPRMC,123519,A,4807.038,N,01131.000,E," +
                                                 c.knots + ",084.4,230394,003.1,W"));
    ExpectError(err, "");
    // Exact equality, not DOUBLE_EQ: the rounded speed must be the very double the literal
    // denotes.
    EXPECT_EQ(hs.speed, c.kmh);
  }
}

// Fix type 3 gives mode "3D", 2 gives "2D", 0 gives "NoFix" and empty gives "". Fix type 1 is a
// field error with the zero record. pdop, hdop and vdop are the three fields after the satellite
// list.
TEST(ParseGSA, Cases) {
  struct Case {
    std::string name, sentence;
    double pdop, hdop, vdop;
    std::string mode, error;
  };
  const std::string gga(kGGA);
  const std::vector<Case> cases = {
      {"3D", std::string(kGSA), 2.5, 1.3, 2.1, "3D", ""},
      {"2D", WithChecksum("$GNGSA,A,2,04,05,,09,12,,,24,,,,,2.5,1.3,2.1,1"), 2.5, 1.3, 2.1, "2D",
       ""},
      {"fix type 0", WithChecksum("$GPGSA,A,0,,,,,,,,,,,,,99.99,99.99,99.99"), 99.99, 99.99, 99.99,
       "NoFix", ""},
      {"empty fix type", WithChecksum("$GPGSA,A,,,,,,,,,,,,,,1.0,2.0,3.0"), 1, 2, 3, "", ""},
      {"fix type 1 gives the zero record", WithChecksum("$GPGSA,A,1,,,,,,,,,,,,,99.99,99.99,99.99"),
       0, 0, 0, "", "nmea: GPGSA invalid fix type: 1"},
      {"a GGA sentence names its type", gga, 0, 0, 0, "",
       "ParseGsa expected Type GSA, not [GGA] for sentence [" + gga + "]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The DOP values and mode are checked on error cases too, where zeros and an empty mode are
    // expected.
    const auto [d, err] = ParseGSA(c.sentence);
    ExpectError(err, c.error);
    EXPECT_DOUBLE_EQ(d.pdop, c.pdop);
    EXPECT_DOUBLE_EQ(d.hdop, c.hdop);
    EXPECT_DOUBLE_EQ(d.vdop, c.vdop);
    EXPECT_EQ(d.mode, c.mode);
  }
}

}  // namespace
}  // namespace position::nmea
