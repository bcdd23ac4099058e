// Framing and checksum: trimming, start character, checksum forms, address split, field split.
#include "shared/nmea/framing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "shared/nmea/decoder.h"
#include "shared/nmea/tests/test_sentences.h"

namespace position::nmea {
namespace {

using testing::kGGA;
using testing::kRMC;
using testing::WithChecksum;

// The data fields of a framed sentence, those it keeps.
std::vector<std::string> FieldsOf(const FramedSentence& framed) {
  // fieldCount counts every field in the line, but only the first kMaxFields are stored, so the
  // bound is the smaller of the two.
  std::vector<std::string> fields;
  for (size_t k = 0; k < std::min(framed.fieldCount, FramedSentence::kMaxFields); ++k) {
    fields.emplace_back(framed.Field(k));
  }
  return fields;
}

// The checksum is the XOR of all bytes between the start character and the asterisk, in
// upper-case hexadecimal without leading zeros: a sentence carrying it is accepted.
TEST(FrameSentence, ChecksumIsTheXorOfAllBytesInUpperCaseHexWithoutLeadingZeros) {
  // A payload and the checksum text that must accept it.
  struct Case {
    std::string text, want;
  };
  // An empty payload XORs to 0 and is written "0", not "00"; "AA" cancels to 0 as well, since 0x41
  // ^ 0x41 = 0; and "O" is 79, which is 0x4F.
  const std::vector<Case> cases = {
      {"", "0"},
      {"GPTXT,01,01,01,GPS", "A"},  // XOR 10
      {"O", "4F"},                  // 79
      {"GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", "47"},
      {"\xff", "FF"},
      {"AA", "0"},
  };
  for (const Case& c : cases) {
    FramedSentence framed;
    // Each payload is framed as "$" + text + "*" + checksum, so acceptance shows the checksum
    // matched.
    const auto err = FrameSentence("$" + c.text + "*" + c.want, framed);
    EXPECT_FALSE(err.has_value()) << c.text << ": " << err->Text();
  }
}

// The cases fix the split: two letters of talker in general, "PMTK" as a whole talker, a lone "P"
// as the talker of other proprietary addresses, and an address too short for a type giving an
// empty type.
TEST(SplitAddress, SplitsTheAddressField) {
  struct Case {
    std::string address, talker, type;
  };
  const std::vector<Case> cases = {
      {"GPRMC", "GP", "RMC"}, {"GNGGA", "GN", "GGA"},   {"PMTK001", "PMTK", "001"},
      {"PGRME", "P", "GRME"}, {"P", "P", ""},           {"PMTK", "PMTK", ""},
      {"AIVDM", "AI", "VDM"}, {"GP", "GP", ""},         {"G", "G", ""},
      {"", "", ""},           {"GPRMCX", "GP", "RMCX"},
  };
  for (const Case& c : cases) {
    const auto [talker, type] = SplitAddress(c.address);
    EXPECT_EQ(talker, c.talker) << c.address;
    EXPECT_EQ(type, c.type) << c.address;
  }
}

// raw is the line given; on success, talker, type, fields and rawOut are expected, where rawOut is
// the sentence with surrounding white space trimmed off.
struct FramingCase {
  std::string name;
  std::string raw;
  std::string error;  // empty: framing succeeds with the fields below
  std::string talker = {}, type = {};
  std::vector<std::string> fields = {};
  std::string rawOut = {};
};

TEST(FrameSentence, FramingCases) {
  const std::string rmc(kRMC);
  // The two empty entries at the end come from the ",," just before the asterisk, so trailing
  // empty fields are both counted and kept.
  const std::string ggaFields[] = {"123519", "4807.038", "N", "01131.000", "E", "1", "08",
                                   "0.9",    "545.4",    "M", "46.9",      "M", "",  ""};
  // Received checksums of one or two digits in either case are accepted, but "00A" is not;
  // mismatch messages show the computed value as two digits and the received text upper-cased,
  // including everything after the first '*'.
  const std::vector<FramingCase> cases = {
      {"plain GGA", std::string(kGGA), "", "GP", "GGA",
       std::vector<std::string>(std::begin(ggaFields), std::end(ggaFields)), std::string(kGGA)},
      {"leading blanks and trailing CR LF are trimmed",
       "   " + rmc + "\r\n",
       "",
       "GP",
       "RMC",
       {"123519", "A", "4807.038", "N", "01131.000", "E", "022.4", "084.4", "230394", "003.1", "W"},
       rmc},
      {"lower-case checksum is accepted",
       "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6a",
       "",
       "GP",
       "RMC",
       {"123519", "A", "4807.038", "N", "01131.000", "E", "022.4", "084.4", "230394", "003.1", "W"},
       "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6a"},
      {"XOR 10 with checksum A",
       "$GPTXT,01,01,01,GPS*A",
       "",
       "GP",
       "TXT",
       {"01", "01", "01", "GPS"},
       "$GPTXT,01,01,01,GPS*A"},
      {"XOR 10 with checksum 0A",
       "$GPTXT,01,01,01,GPS*0A",
       "",
       "GP",
       "TXT",
       {"01", "01", "01", "GPS"},
       "$GPTXT,01,01,01,GPS*0A"},
      {"XOR 10 with checksum a",
       "$GPTXT,01,01,01,GPS*a",
       "",
       "GP",
       "TXT",
       {"01", "01", "01", "GPS"},
       "$GPTXT,01,01,01,GPS*a"},
      {"XOR 10 with checksum 0a",
       "$GPTXT,01,01,01,GPS*0a",
       "",
       "GP",
       "TXT",
       {"01", "01", "01", "GPS"},
       "$GPTXT,01,01,01,GPS*0a"},
      {"XOR 10 with checksum 00A", "$GPTXT,01,01,01,GPS*00A",
       "nmea: sentence checksum mismatch [0A] != [00A]"},
      {"XOR 10 with a wrong checksum shows the padded form", "$GPTXT,01,01,01,GPS*0B",
       "nmea: sentence checksum mismatch [0A] != [0B]"},
      {"text after the checksum", std::string(kGGA) + " X",
       "nmea: sentence checksum mismatch [47] != [47 X]"},
      {"two sentences run together", std::string(kGGA) + rmc,
       "nmea: sentence checksum mismatch [47] != [47$GPRMC,123519,A,4807.038,N,01131.000,E,022."
       "4,084.4,230394,003.1,W*6A]"},
      {"received checksum upper-cased in the message", "$GPTXT,01,01,01,GPS*zz",
       "nmea: sentence checksum mismatch [0A] != [ZZ]"},
      {"empty checksum", "$GPTXT,01,01,01,GPS*", "nmea: sentence checksum mismatch [0A] != []"},
      {"first character not a start character", "x" + std::string(kGGA),
       "nmea: sentence does not start with a '$' or '!'"},
      {"dollar later in the line", "GPGGA$GPGGA,1*00",
       "nmea: sentence does not start with a '$' or '!'"},
      {"empty text", "", "nmea: sentence does not start with a '$' or '!'"},
      {"white space only", " \t\r\n", "nmea: sentence does not start with a '$' or '!'"},
      {"no start character at all", "hello", "nmea: sentence does not start with a '$' or '!'"},
      {"no checksum separator", "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,",
       "nmea: sentence does not contain checksum separator"},
      {"start character only", "$", "nmea: sentence does not contain checksum separator"},
      {"empty sentence with checksum 0", "$*0", "", "", "", {}, "$*0"},
      {"empty sentence with checksum 00", "$*00", "", "", "", {}, "$*00"},
      {"empty sentence without checksum digits", "$*",
       "nmea: sentence checksum mismatch [00] != []"},
      {"proprietary Garmin",
       WithChecksum("$PGRME,15.0,M,45.0,M,25.0,M"),
       "",
       "P",
       "GRME",
       {"15.0", "M", "45.0", "M", "25.0", "M"},
       "$PGRME,15.0,M,45.0,M,25.0,M*1C"},
      {"proprietary MTK",
       "$PMTK001,604,3*32",
       "",
       "PMTK",
       "001",
       {"604", "3"},
       "$PMTK001,604,3*32"},
      {"AIS with an exclamation mark",
       WithChecksum("!AIVDM,1,1,,B,177KQJ5000G?tO`K>RA1wUbN0TKH,0"),
       "",
       "AI",
       "VDM",
       {"1", "1", "", "B", "177KQJ5000G?tO`K>RA1wUbN0TKH", "0"},
       WithChecksum("!AIVDM,1,1,,B,177KQJ5000G?tO`K>RA1wUbN0TKH,0")},
      {"empty fields stay", "$GPXXX,,a,,*2E", "", "GP", "XXX", {"", "a", "", ""}, "$GPXXX,,a,,*2E"},
      {"second star belongs to the checksum text", "$GPTXT,01,01,01,GPS*0A*",
       "nmea: sentence checksum mismatch [0A] != [0A*]"},
      {"Unicode white space around the sentence is trimmed",
       "\xC2\xA0\xE2\x80\x83" + std::string(kGGA) + "\xE3\x80\x80\xC2\x85", "", "GP", "GGA",
       std::vector<std::string>(std::begin(ggaFields), std::end(ggaFields)), std::string(kGGA)},
      {"a lone byte 0x85 is not white space", "\x85" + std::string(kGGA),
       "nmea: sentence does not start with a '$' or '!'"},
      {"NUL bytes are not white space", std::string(1, '\0') + std::string(kGGA),
       "nmea: sentence does not start with a '$' or '!'"},
  };
  // Failing and succeeding cases share one loop: a non-empty expected error ends the case early
  // with `continue`.
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.name);
    FramedSentence s;
    const auto err = FrameSentence(c.raw, s);
    if (!c.error.empty()) {
      ASSERT_TRUE(err.has_value());
      EXPECT_EQ(err->Text(), c.error);
      // No framing failure is ever classed as a not-supported prefix error.
      EXPECT_FALSE(IsNotSupportedError(*err));
      continue;
    }
    ASSERT_FALSE(err.has_value()) << err->Text();
    EXPECT_EQ(s.talker, c.talker);
    EXPECT_EQ(s.type, c.type);
    EXPECT_EQ(FieldsOf(s), c.fields);
    EXPECT_EQ(s.fieldCount, c.fields.size());
    // raw holds only the trimmed sentence, without the leading blanks, trailing CR LF, or
    // multi-byte white space shown in the cases above.
    EXPECT_EQ(s.raw, c.rawOut);
  }
}

TEST(FramedSentence, AddressAndTextComeFromTheFramedFields) {
  FramedSentence s;
  // Blanks and CR LF surround the sentence, so each check below shows the framed fields are taken
  // from the trimmed text.
  ASSERT_FALSE(FrameSentence("  $PMTK001,604,3*32\r\n", s).has_value());
  EXPECT_EQ(s.type, "001");
  EXPECT_EQ(std::string(s.talker) + std::string(s.type), "PMTK001");
  EXPECT_EQ(s.raw, "$PMTK001,604,3*32");
  EXPECT_EQ(s.talker, "PMTK");
}

// A not-supported error is recognised by how it was built, not by its text; wrapping keeps it
// recognisable, while an error built with the identical text is not.
TEST(NotSupportedError, CarriesItsPrefixAndIsFoundThroughWrapping) {
  FramedSentence garmin;
  garmin.talker = "P";
  garmin.type = "GRME";
  const errors::Error e = NotSupportedError(garmin);
  EXPECT_EQ(e.Text(), "nmea: sentence prefix 'PGRME' not supported");
  EXPECT_TRUE(IsNotSupportedError(e));
  EXPECT_EQ(NotSupportedPrefix(e), "PGRME");

  const errors::Error wrapped = errors::Error::Wrap(e, "bundler");
  EXPECT_TRUE(IsNotSupportedError(wrapped));
  EXPECT_EQ(NotSupportedPrefix(wrapped), "PGRME");

  const errors::Error other("nmea: sentence prefix 'PGRME' not supported");
  EXPECT_FALSE(IsNotSupportedError(other));
  EXPECT_EQ(NotSupportedPrefix(other), std::nullopt);

  // Empty talker and type give a present empty prefix, which differs from the nullopt returned for
  // an unrecognised error.
  const errors::Error empty = NotSupportedError(FramedSentence{});
  EXPECT_EQ(empty.Text(), "nmea: sentence prefix '' not supported");
  EXPECT_EQ(NotSupportedPrefix(empty), "");
}

// The scan reads sixteen bytes at a time and the rest as the last sixteen bytes again: field text
// of every length up to a few blocks, with commas at every spacing and offset, frames as a plain
// split at the commas and a byte-by-byte XOR give.
TEST(FrameSentence, EveryLengthAndCommaPlaceAgreesWithAPlainSplit) {
  // Commas go at each index k where k % spacing == offset and letters fill the rest; for example,
  // length 5, spacing 2, offset 1 gives "A,C,E".
  for (size_t length = 0; length <= 70; ++length) {
    for (size_t spacing = 1; spacing <= 6; ++spacing) {
      for (size_t offset = 0; offset < spacing; ++offset) {
        std::string fieldText;
        for (size_t k = 0; k < length; ++k) {
          fieldText.push_back(k % spacing == offset ? ',' : static_cast<char>('A' + k % 26));
        }
        // The expected checksum is computed byte by byte here, independently of the framer, and
        // printed as two upper-case hex digits into a buffer of two characters plus the
        // terminating NUL.
        unsigned sum = 0;
        for (char c : fieldText) sum ^= static_cast<unsigned char>(c);
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", sum);
        const std::string sentence = "$" + fieldText + "*" + digits;
        SCOPED_TRACE(sentence);

        std::vector<std::string> parts;  // the address, then the data fields
        for (size_t from = 0;;) {
          // For the last part, find returns npos, and substr clamps the too-large count to the end
          // of the text before the loop breaks.
          const size_t comma = fieldText.find(',', from);
          parts.push_back(fieldText.substr(from, comma - from));
          if (comma == std::string::npos) break;
          from = comma + 1;
        }
        // The first part is the address; the data fields are the parts that follow it.
        const std::vector<std::string> fields(parts.begin() + 1, parts.end());

        FramedSentence view;
        const auto err = FrameSentence(sentence, view);
        ASSERT_FALSE(err.has_value()) << err->Text();
        // The expected talker and type come from the same SplitAddress applied to the plainly
        // split address.
        const auto [talker, type] = SplitAddress(parts.front());
        EXPECT_EQ(view.talker, talker);
        EXPECT_EQ(view.type, type);
        EXPECT_EQ(view.raw, sentence);
        // Every field is counted; the first kMaxFields are kept.
        EXPECT_EQ(view.fieldCount, fields.size());
        // Lines with more fields than kMaxFields must still count all of them but keep only the
        // first kMaxFields.
        const size_t kept = std::min(fields.size(), FramedSentence::kMaxFields);
        EXPECT_EQ(FieldsOf(view), std::vector<std::string>(fields.begin(), fields.begin() + kept));

        // One bit off in the checksum is refused with the XOR computed here.
        const std::string wrong =
            sentence.substr(0, sentence.size() - 1) + (sentence.back() == '0' ? '1' : '0');
        const auto refused = FrameSentence(wrong, view);
        ASSERT_TRUE(refused.has_value());
        // The received text in the message is the last two characters of the line, because the
        // checksum here is always two digits.
        EXPECT_EQ(refused->Text(), "nmea: sentence checksum mismatch [" + std::string(digits) +
                                       "] != [" + wrong.substr(wrong.size() - 2) + "]");
      }
    }
  }
}

}  // namespace
}  // namespace position::nmea
