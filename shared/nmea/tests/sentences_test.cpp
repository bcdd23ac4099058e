// The GGA, GSA and RMC field tables, and the dispatch by type (Decode, GetType).
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "shared/nmea/decoder.h"
#include "shared/nmea/tests/test_sentences.h"
#include "shared/nmea/tests/text_forms.h"

namespace position::nmea {
namespace {

using testing::DateText;
using testing::ExpectError;
using testing::kGGA;
using testing::kGSA;
using testing::kRMC;
using testing::TimeText;
using testing::WithChecksum;

// 48 degrees plus 7.038 minutes: 48 + 7.038/60 = 48.1173.
constexpr double kLat = 48.1173;           // 4807.038 N
// 11 degrees plus 31 minutes, about 11.516667. It is computed rather than typed in, so it matches
// the reader to within kEps.
constexpr double kLon = 11.0 + 31.0 / 60;  // 01131.000 E
// Tolerance for EXPECT_NEAR on coordinates. Both they and the expected values are derived by
// division, so exact equality is not relied on.
constexpr double kEps = 1e-9;

// Reads the fields of `sentence`, which must frame and be of the type whose fields are `Record`,
// with that type's reader from the decoder's table: the record filled up to the first bad field,
// with that field's error. The record's texts point into `sentence`.
template <class Record>
Decoded<Record> DecodeAs(std::string_view sentence) {
  // std::get by type selects the kSentenceTypes entry whose record is Record. A Record with no
  // entry fails to compile, not at run time.
  const SentenceType<Record>& type = std::get<SentenceType<Record>>(kSentenceTypes);
  FramedSentence framed;
  // FrameSentence returns an error only on failure. Framing failure is reported as a test failure,
  // and a default Decoded is returned, so the caller's checks run on zero values.
  if (const auto err = FrameSentence(sentence, framed)) {
    ADD_FAILURE() << "not framed: " << sentence << ": " << err->Text();
    return {};
  }
  // Both checks must pass before the table reader runs: the sentence must start with '$' and have
  // the matching type. A '!' sentence or another type would otherwise be read against the wrong
  // field table.
  if (framed.raw.front() != '$' || framed.type != type.name) {
    ADD_FAILURE() << "of type " << framed.type << ", not " << type.name << ": " << sentence;
    return {};
  }
  // The reader is given the type's required field count, along with the framed fields.
  FieldReader reader(framed, type.requiredFields);
  Decoded<Record> out;
  type.read(reader, out.value);
  // TakeError hands over the error the reader recorded, if any. Its presence or absence decides
  // every cross-check below.
  out.error = reader.TakeError();
  // Decoding the text gives these fields, or this error.
  const DecodedSentence decoded = Decode(sentence);
  // Decode must agree with the direct table read on whether an error occurred, and when both have
  // one, on its exact text.
  EXPECT_EQ(decoded.error.has_value(), out.error.has_value()) << sentence;
  if (out.error && decoded.error) {
    EXPECT_EQ(decoded.error->Text(), out.error->Text());
  }
  // Decode's field variant holds a Record only when there was no error, so a record is never half
  // filled.
  EXPECT_EQ(std::holds_alternative<Record>(decoded.fields), !out.error) << sentence;
  return out;
}

// Expected values for one GGA sentence. Fields after the failing one are expected to keep their
// zero values, because reading stops at the first bad field.
struct GGACase {
  std::string name, sentence;
  std::string time;  // TimeText, "" when not valid
  double lat, lon;
  std::string fixQuality;
  std::int64_t satellites;
  double hdop, altitude, separation;
  std::string dgpsAge, dgpsId, error;
};

TEST(GGA, FieldTable) {
  const std::vector<GGACase> cases = {
      {"classic fix", std::string(kGGA), "12:35:19.0000", kLat, kLon, "1", 8, 0.9, 545.4, 46.9, "",
       "", ""},
      {"southern and western hemisphere, GN talker",
       WithChecksum("$GNGGA,010203.25,3351.000,S,15112.000,W,2,12,1.1,-5.5,M,-20.1,M,3.2,0120"),
       "01:02:03.2500", -(33 + 51.0 / 60), -(151 + 12.0 / 60), "2", 12, 1.1, -5.5, -20.1, "3.2",
       "0120", ""},
      {"receiver without a fix fails at the latitude",
       WithChecksum("$GPGGA,123519,,,,,0,00,99.99,,,,,,"), "12:35:19.0000", 0, 0, "", 0, 0, 0, 0,
       "", "", "nmea: GPGGA invalid latitude: cannot parse [ ], no latitude or longitude"},
      {"empty fix quality decodes",
       WithChecksum("$GPGGA,123519,4807.038,N,01131.000,E,,08,0.9,545.4,M,46.9,M,,"),
       "12:35:19.0000", kLat, kLon, "", 8, 0.9, 545.4, 46.9, "", "", ""},
      {"fix quality 9",
       WithChecksum("$GPGGA,123519,4807.038,N,01131.000,E,9,08,0.9,545.4,M,46.9,M,,"),
       "12:35:19.0000", kLat, kLon, "", 0, 0, 0, 0, "", "", "nmea: GPGGA invalid fix quality: 9"},
      {"fix quality 6",
       WithChecksum("$GPGGA,123519,4807.038,N,01131.000,E,6,08,0.9,545.4,M,46.9,M,,"),
       "12:35:19.0000", kLat, kLon, "6", 8, 0.9, 545.4, 46.9, "", "", ""},
      {"bad satellite count",
       WithChecksum("$GPGGA,123519,4807.038,N,01131.000,E,1,x8,0.9,545.4,M,46.9,M,,"),
       "12:35:19.0000", kLat, kLon, "1", 0, 0, 0, 0, "", "",
       "nmea: GPGGA invalid number of satellites: x8"},
      {"bad altitude", WithChecksum("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,5a,M,46.9,M,,"),
       "12:35:19.0000", kLat, kLon, "1", 8, 0.9, 0, 0, "", "", "nmea: GPGGA invalid altitude: 5a"},
      {"unit fields are not read",
       WithChecksum("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,??,46.9,??,,"),
       "12:35:19.0000", kLat, kLon, "1", 8, 0.9, 545.4, 46.9, "", "", ""},
      {"13 fields fail at the dgps id",
       WithChecksum("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,7"),
       "12:35:19.0000", kLat, kLon, "1", 8, 0.9, 545.4, 46.9, "7", "",
       "nmea: GPGGA invalid dgps id: index out of range"},
      {"extra fields are ignored",
       WithChecksum("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,,x,y"),
       "12:35:19.0000", kLat, kLon, "1", 8, 0.9, 545.4, 46.9, "", "", ""},
      {"bad time fails first",
       WithChecksum("$GPGGA,1235,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), "", 0, 0, "",
       0, 0, 0, 0, "", "", "nmea: GPGGA invalid time: 1235"},
  };
  for (const GGACase& c : cases) {
    SCOPED_TRACE(c.name);
    // Structured binding splits Decoded into its record and optional error.
    const auto [g, err] = DecodeAs<GGA>(c.sentence);
    ExpectError(err, c.error);
    // A time that did not read is compared as "", so a bad time does not need its zeroed text
    // written into the table.
    EXPECT_EQ(g.time.valid ? TimeText(g.time) : "", c.time);
    EXPECT_NEAR(g.latitude, c.lat, kEps);
    EXPECT_NEAR(g.longitude, c.lon, kEps);
    EXPECT_EQ(g.fixQuality, c.fixQuality);
    EXPECT_EQ(g.numSatellites, c.satellites);
    // EXPECT_DOUBLE_EQ allows a difference of a few ULPs. Parsed decimals such as 0.9 compare
    // equal to the same literal in the table.
    EXPECT_DOUBLE_EQ(g.hdop, c.hdop);
    EXPECT_DOUBLE_EQ(g.altitude, c.altitude);
    EXPECT_DOUBLE_EQ(g.separation, c.separation);
    EXPECT_EQ(g.dgpsAge, c.dgpsAge);
    EXPECT_EQ(g.dgpsId, c.dgpsId);
  }
}

// Expected GSA values. systemID comes from an optional eighteenth field and is 0 when that field
// is empty or missing.
struct GSACase {
  std::string name, sentence, mode, fixType;
  double pdop, hdop, vdop;
  std::int64_t systemID;
  std::string error;
};

// The cases show where GSA's field count matters. Seventeen fields decode with systemId 0, but
// with sixteen the vdop field (index 16) is out of range and fails.
TEST(GSA, FieldTable) {
  const std::vector<GSACase> cases = {
      {"17 fields", std::string(kGSA), "A", "3", 2.5, 1.3, 2.1, 0, ""},
      {"18 fields with an empty system ID",
       WithChecksum("$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1,"), "A", "3", 2.5, 1.3, 2.1, 0,
       ""},
      {"18 fields with system ID 4", WithChecksum("$GNGSA,M,2,04,05,,09,12,,,24,,,,,2.5,1.3,2.1,4"),
       "M", "2", 2.5, 1.3, 2.1, 4, ""},
      {"system ID that is not an integer",
       WithChecksum("$BDGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1,4.0"), "A", "3", 2.5, 1.3, 2.1, 0,
       "nmea: BDGSA invalid system ID: 4.0"},
      {"fix type 1 is refused", WithChecksum("$GPGSA,A,1,,,,,,,,,,,,,99.99,99.99,99.99"), "A", "",
       0, 0, 0, 0, "nmea: GPGSA invalid fix type: 1"},
      {"fix type 0", WithChecksum("$GPGSA,A,0,,,,,,,,,,,,,99.99,99.99,99.99"), "A", "0", 99.99,
       99.99, 99.99, 0, ""},
      {"empty fix type and mode", WithChecksum("$GPGSA,,,,,,,,,,,,,,,,,"), "", "", 0, 0, 0, 0, ""},
      {"16 fields fail at the vdop", WithChecksum("$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3"), "A",
       "3", 2.5, 1.3, 0, 0, "nmea: GPGSA invalid vdop: index out of range"},
      {"selection mode X", WithChecksum("$GPGSA,X,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1"), "", "", 0,
       0, 0, 0, "nmea: GPGSA invalid selection mode: X"},
      {"satellite fields are not read",
       WithChecksum("$GPGSA,A,3,a,b,c,d,e,f,g,h,i,j,k,l,2.5,1.3,2.1"), "A", "3", 2.5, 1.3, 2.1, 0,
       ""},
  };
  for (const GSACase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs through DecodeAs, which also checks that Decode agrees on the error.
    const auto [g, err] = DecodeAs<GSA>(c.sentence);
    ExpectError(err, c.error);
    EXPECT_EQ(g.mode, c.mode);
    EXPECT_EQ(g.fixType, c.fixType);
    EXPECT_DOUBLE_EQ(g.pdop, c.pdop);
    EXPECT_DOUBLE_EQ(g.hdop, c.hdop);
    EXPECT_DOUBLE_EQ(g.vdop, c.vdop);
    // Read with the NullInt64 rule, so "4.0" is refused and an empty field yields 0 with no error.
    EXPECT_EQ(g.systemId, c.systemID);
  }
}

// Expected RMC values. faaMode and navStatus come from optional trailing fields and stay "" when
// those fields are absent.
struct RMCCase {
  std::string name, sentence;
  std::string time, validity;
  double lat, lon, speed, course;
  std::string date;  // DateText, "" when not valid
  double variation;
  std::string faaMode, navStatus, error;
};

TEST(RMC, FieldTable) {
  // The ten fields shared by most cases, ending with the variation's magnitude. Each case appends
  // the direction and optional fields. Appending nothing leaves the direction index out of range.
  const std::string body = "123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1";
  const std::vector<RMCCase> cases = {
      {"variation west is negative", std::string(kRMC), "12:35:19.0000", "A", kLat, kLon, 22.4,
       84.4, "23/03/94", -3.1, "", "", ""},
      {"variation east", WithChecksum("$GPRMC," + body + ",E"), "12:35:19.0000", "A", kLat, kLon,
       22.4, 84.4, "23/03/94", 3.1, "", "", ""},
      {"variation without direction", WithChecksum("$GPRMC," + body + ","), "12:35:19.0000", "A",
       kLat, kLon, 22.4, 84.4, "23/03/94", 3.1, "", "", ""},
      {"12 fields: FAA mode only", WithChecksum("$GNRMC," + body + ",W,D"), "12:35:19.0000", "A",
       kLat, kLon, 22.4, 84.4, "23/03/94", -3.1, "D", "", ""},
      {"13 fields: FAA mode and navigation status", WithChecksum("$GNRMC," + body + ",W,A,V"),
       "12:35:19.0000", "A", kLat, kLon, 22.4, 84.4, "23/03/94", -3.1, "A", "V", ""},
      {"navigation status outside the list", WithChecksum("$GNRMC," + body + ",W,A,Z"),
       "12:35:19.0000", "A", kLat, kLon, 22.4, 84.4, "23/03/94", -3.1, "A", "",
       "nmea: GNRMC invalid navigation status: Z"},
      {"validity X keeps the time",
       WithChecksum("$GPRMC,123519,X,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"),
       "12:35:19.0000", "", 0, 0, 0, 0, "", 0, "", "", "nmea: GPRMC invalid validity: X"},
      {"no fix", WithChecksum("$GPRMC,123519,V,,,,,,,230394,,"), "12:35:19.0000", "V", 0, 0, 0, 0,
       "", 0, "", "", "nmea: GPRMC invalid latitude: cannot parse [ ], no latitude or longitude"},
      {"empty speed, course, date and variation",
       WithChecksum("$GPRMC,123519,A,4807.038,N,01131.000,E,,,,,"), "12:35:19.0000", "A", kLat,
       kLon, 0, 0, "", 0, "", "", ""},
      {"longitude with the letter N",
       WithChecksum("$GPRMC,123519,A,4807.038,N,01131.000,N,022.4,084.4,230394,003.1,W"),
       "12:35:19.0000", "A", kLat, 0, 0, 0, "", 0, "", "",
       "nmea: GPRMC invalid longitude: cannot parse [01131.000 N], unknown format"},
      {"bad direction", WithChecksum("$GPRMC," + body + ",X"), "12:35:19.0000", "A", kLat, kLon,
       22.4, 84.4, "23/03/94", 3.1, "", "", "nmea: GPRMC invalid direction: X"},
      {"10 fields fail at the direction", WithChecksum("$GPRMC," + body), "12:35:19.0000", "A",
       kLat, kLon, 22.4, 84.4, "23/03/94", 3.1, "", "",
       "nmea: GPRMC invalid direction: index out of range"},
      {"bad date", WithChecksum("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,2303,003.1,W"),
       "12:35:19.0000", "A", kLat, kLon, 22.4, 84.4, "", 0, "", "",
       "nmea: GPRMC invalid date: 2303"},
  };
  for (const RMCCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [r, err] = DecodeAs<RMC>(c.sentence);
    ExpectError(err, c.error);
    // Time is read first, so it keeps its value even when a later field such as validity fails.
    EXPECT_EQ(r.time.valid ? TimeText(r.time) : "", c.time);
    EXPECT_EQ(r.validity, c.validity);
    EXPECT_NEAR(r.latitude, c.lat, kEps);
    EXPECT_NEAR(r.longitude, c.lon, kEps);
    EXPECT_DOUBLE_EQ(r.speed, c.speed);
    EXPECT_DOUBLE_EQ(r.course, c.course);
    EXPECT_EQ(r.date.valid ? DateText(r.date) : "", c.date);
    // The variation's sign comes from the direction field. W gives -3.1, while E or an empty
    // direction gives 3.1.
    EXPECT_DOUBLE_EQ(r.variation, c.variation);
    EXPECT_EQ(r.faaMode, c.faaMode);
    EXPECT_EQ(r.navStatus, c.navStatus);
  }
}

// Exactly one outcome is expected per row. A non-empty type means success; otherwise an empty
// error means a NotSupportedError with `prefix`, and a non-empty error means any other error.
struct DispatchCase {
  std::string name, sentence;
  std::string type = {};    // GetType's result when it succeeds
  std::string prefix = {};  // the NotSupportedError's Prefix
  std::string error = {};   // any other error
};

TEST(Dispatch, Cases) {
  const std::vector<DispatchCase> cases = {
      {"GGA", std::string(kGGA), "GGA"},
      {"GSA", std::string(kGSA), "GSA"},
      {"RMC", std::string(kRMC), "RMC"},
      {"GN talker",
       WithChecksum("$GNRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"), "RMC"},
      {"GL talker", WithChecksum("$GLGSA,A,3,65,66,,,,,,,,,,,2.5,1.3,2.1"), "GSA"},
      {"MTK command", "$PMTK001,604,3*32", "", "PMTK001"},
      {"Garmin proprietary", WithChecksum("$PGRME,15.0,M,45.0,M,25.0,M"), "", "PGRME"},
      {"AIS starting with !", WithChecksum("!AIVDM,1,1,,B,177KQJ5000G?tO`K>RA1wUbN0TKH,0"), "",
       "AIVDM"},
      {"a GGA starting with ! is not decoded", std::string("!").append(kGGA.substr(1)), "",
       "GPGGA"},
      {"GSV", WithChecksum("$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00"), "",
       "GPGSV"},
      {"type RMCX", WithChecksum("$GPRMCX,123519,A"), "", "GPRMCX"},
      {"lower-case type", WithChecksum("$GPgga,123519"), "", "GPgga"},
      {"empty sentence", "$*0", "", ""},
      {"a field error is not a NotSupportedError",
       WithChecksum("$GPGGA,123519,4807.038,N,01131.000,E,9,08,0.9,545.4,M,46.9,M,,"), "", "",
       "nmea: GPGGA invalid fix quality: 9"},
      {"GSA with 16 fields", WithChecksum("$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3"), "", "",
       "nmea: GPGSA invalid vdop: index out of range"},
      {"framing errors pass unchanged", std::string(kGGA).substr(0, 60), "", "",
       "nmea: sentence does not contain checksum separator"},
      {"checksum mismatch", "$GPGGA,123519*00", "", "",
       "nmea: sentence checksum mismatch [77] != [00]"},
  };
  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    // GetType returns either the type name or an error. The second call, Decode, must reach the
    // same outcome.
    const auto type = GetType(c.sentence);
    const DecodedSentence decoded = Decode(c.sentence);
    const std::optional<errors::Error>& err = decoded.error;
    // In the success branch, GetType's name, the absence of a Decode error and
    // DecodedSentence::Type() must all agree.
    if (!c.type.empty()) {
      ASSERT_TRUE(type.has_value()) << type.error().Text();
      EXPECT_EQ(*type, c.type);
      EXPECT_FALSE(err.has_value());
      EXPECT_EQ(decoded.Type(), c.type);
      continue;
    }
    ASSERT_FALSE(type.has_value());
    ASSERT_TRUE(err.has_value());
    // GetType and Decode must refuse a sentence with identical error text.
    EXPECT_EQ(type.error().Text(), err->Text());
    // A refused sentence comes without fields, whatever refused it.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(decoded.fields));
    if (c.error.empty()) {
      // The prefix is talker plus type as they appear, case kept: "GPgga", and "" for the empty
      // sentence "$*0".
      EXPECT_EQ(NotSupportedPrefix(type.error()), c.prefix);
      EXPECT_EQ(type.error().Text(), "nmea: sentence prefix '" + c.prefix + "' not supported");
    } else {
      // Field and framing errors are never reported as NotSupportedError, even though they also
      // leave the fields empty.
      EXPECT_FALSE(IsNotSupportedError(type.error()));
      EXPECT_EQ(type.error().Text(), c.error);
    }
  }
}

// A sentence with more fields than the framing keeps decodes all the same.
TEST(Dispatch, SentencesWithManyFields) {
  // Forty commas append forty empty fields beyond those any reader uses.
  const std::string extra(40, ',');
  const std::string gga =
      WithChecksum("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,0000" + extra);
  const std::string gsa = WithChecksum("$GNGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1,4" + extra);
  const std::string rmc =
      WithChecksum("$GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A,Z" + extra);
  EXPECT_EQ(*GetType(gga), "GGA");
  EXPECT_EQ(*GetType(gsa), "GSA");
  // The extra fields do not stop the RMC from being read: navigation status "Z" is still checked
  // and refused.
  EXPECT_EQ(GetType(rmc).error().Text(), "nmea: GPRMC invalid navigation status: Z");

  const auto position = ParseGGA(gga);
  EXPECT_FALSE(position.error.has_value());
  EXPECT_EQ(position.value.satellites, 8);
  // ParseGGA renders time 123519 as "12:35:19Z".
  EXPECT_EQ(position.value.time, "12:35:19Z");
  const auto dop = ParseGSA(gsa);
  EXPECT_FALSE(dop.error.has_value());
  EXPECT_DOUBLE_EQ(dop.value.vdop, 2.1);
  // ParseGSA turns fix type "3" into mode "3D".
  EXPECT_EQ(dop.value.mode, "3D");
  EXPECT_EQ(ParseRMC(rmc).error->Text(), "nmea: GPRMC invalid navigation status: Z");
  EXPECT_EQ(DecodeAs<GSA>(gsa).value.systemId, 4);
}

TEST(DecodedSentence, HoldsTheFieldsOfItsType) {
  // A leading space and a trailing CR LF surround the sentence. Framing removes both, so
  // framed.raw equals kGGA exactly.
  const std::string raw = " " + std::string(kGGA) + "\r\n";
  const DecodedSentence d = Decode(raw);
  ASSERT_FALSE(d.error.has_value()) << d.error->Text();
  EXPECT_EQ(d.Type(), "GGA");
  FramedSentence framed;
  ASSERT_FALSE(FrameSentence(raw, framed).has_value());
  EXPECT_EQ(std::string(framed.talker) + std::string(framed.type), "GPGGA");
  EXPECT_EQ(framed.raw, kGGA);
  EXPECT_EQ(framed.talker, "GP");
  // get_if returns a pointer only for the alternative the variant actually holds. Decoding one GGA
  // sentence therefore fills the GGA alternative and no other.
  EXPECT_NE(std::get_if<GGA>(&d.fields), nullptr);
  EXPECT_EQ(std::get_if<RMC>(&d.fields), nullptr);
  EXPECT_EQ(std::get<GGA>(d.fields).numSatellites, 8);
}

}  // namespace
}  // namespace position::nmea
