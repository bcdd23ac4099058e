// The field reader: each reader's results, the messages it records, and its sticky first error.
#include "shared/nmea/field_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shared/nmea/tests/text_forms.h"

namespace position::nmea {
namespace {

using testing::DateText;
using testing::TimeText;

// A framed sentence of the talker and type given, with exactly `fields` as its data fields, framed
// by hand so that a field may hold any text, a comma too. As in a sentence framed from a line,
// every field is followed inside the text by a comma or the asterisk.
class SentenceWith {
 public:
  // The text is built as ",f1,f2,...*" and each field's view points into it; for example, fields
  // {"ab", ""} give ",ab,*" with starts {1, 4}, so slot 1 views "ab" and slot 2 views the empty
  // text at offset 4, just before the asterisk.
  explicit SentenceWith(const std::vector<std::string>& fields, std::string_view type = "XYZ",
                        std::string_view talker = "GP") {
    // Offsets are kept instead of views because text_ keeps growing in this loop and may
    // reallocate, which would leave views taken earlier pointing at freed memory.
    std::vector<size_t> starts;
    for (const std::string& f : fields) {
      text_.push_back(',');
      starts.push_back(text_.size());
      text_.append(f);
    }
    // The closing asterisk gives the last field the same trailing terminator as every other field,
    // as a sentence framed from a real line has.
    text_.push_back('*');
    framed_.talker = talker;
    framed_.type = type;
    framed_.raw = text_;
    // fieldCount is the number of data fields given, which is also the number of slots filled
    // below.
    framed_.fieldCount = fields.size();
    for (size_t k = 0; k < fields.size(); ++k) {
      // Data field k goes into slot 1 + k, and slot 0 is not set here; each view is a slice of
      // text_, so it stays valid only while text_ is neither changed nor moved.
      framed_.parts[1 + k] = std::string_view(text_).substr(starts[k], fields[k].size());
    }
  }
  // Copying is refused because a copied framed_ would still view the source object's text_ and
  // would dangle once that object is gone.
  SentenceWith(const SentenceWith&) = delete;
  SentenceWith& operator=(const SentenceWith&) = delete;

  // The returned sentence views this object's text_, so it is usable only while this SentenceWith
  // lives.
  const FramedSentence& Framed() const { return framed_; }

 private:
  std::string text_;
  FramedSentence framed_;
};

// Every field the reader keeps must be there, as for the fields every sentence of a type has.
constexpr size_t kAllRequired = FramedSentence::kMaxFields;

// The forms the reader's results are compared in. Built by appending: GCC 12 warns falsely
// (-Wrestrict) about a literal added to a temporary string.
std::string Show(std::string_view v) { return std::string("\"").append(v).append("\""); }
// A fixed six decimals make doubles compare as exact strings; for example, 48.1173 is shown as
// "48.117300".
std::string Show(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  return buf;
}
// Shown as "{value flag}", so an absent result ("{0 false}") stays distinct from a present zero
// ("{0 true}").
std::string Show(std::optional<std::int64_t> v) {
  return std::string("{").append(std::to_string(v.value_or(0))).append(v ? " true}" : " false}");
}
// Shown in the same form as the integer, with the double in six decimals inside, as in
// "{545.400000 true}".
std::string Show(std::optional<double> v) {
  return std::string("{").append(Show(v.value_or(0))).append(v ? " true}" : " false}");
}
// The validity flag comes first because an invalid time still prints its zero fields, as in
// "invalid 00:00:00.0000".
std::string Show(const nmea::Time& t) {
  return std::string(t.valid ? "valid " : "invalid ").append(TimeText(t));
}
// As for times, the flag tells a rejected or empty date ("invalid 00/00/00") from a read one.
std::string Show(const nmea::Date& d) {
  return std::string(d.valid ? "valid " : "invalid ").append(DateText(d));
}

// One call on a field reader over a sentence made of `fields`: read returns the shown form of the
// result, want is that form, and error is the full text of the error the reader must record.
struct ReaderCase {
  std::string name;
  std::vector<std::string> fields;
  std::function<std::string(FieldReader&)> read;
  std::string want;
  std::string error = {};  // empty: no error recorded
};

// Each case pairs a result with the error, if any, that the reader holds afterwards, so a wrong
// value and a missing or extra error are both caught.
TEST(FieldReader, ReaderCases) {
  // Fourteen fields occupy indexes 0 to 13, so index 14 is the first one past the end and gives ""
  // with an index error.
  const std::vector<std::string> fourteen(14, "x");
  const std::vector<ReaderCase> cases = {
      {"text", {"abc"}, [](FieldReader& p) { return Show(p.Text(0, "c")); }, "\"abc\""},
      {"text is not trimmed",
       {" a "},
       [](FieldReader& p) { return Show(p.Text(0, "c")); },
       "\" a \""},
      {"index equal to the field count", fourteen,
       [](FieldReader& p) { return Show(p.Text(14, "dgps id")); }, "\"\"",
       "nmea: GPXYZ invalid dgps id: index out of range"},

      {"enumeration",
       {"A"},
       [](FieldReader& p) {
         // A value must equal one of the options exactly; an empty field gives "" with no error,
         // while any other value outside the options gives "" and records an error.
         return Show(p.Enum(0, "m", {"A", "M"}));
       },
       "\"A\""},
      {"empty enumeration",
       {""},
       [](FieldReader& p) { return Show(p.Enum(0, "m", {"A"})); },
       "\"\""},
      {"enumeration outside the options",
       {"X"},
       [](FieldReader& p) {
         // Messages take the form "nmea: " + talker + type + " invalid " + name + ": " + field
         // text; the default talker and type make the prefix "GPXYZ".
         return Show(p.Enum(0, "validity", {"A", "V"}));
       },
       "\"\"",
       "nmea: GPXYZ invalid validity: X"},
      {"enumeration is case sensitive",
       {"a"},
       [](FieldReader& p) { return Show(p.Enum(0, "m", {"A"})); },
       "\"\"",
       "nmea: GPXYZ invalid m: a"},

      {"integer", {"08"}, [](FieldReader& p) { return Show(p.Integer(0, "n")); }, "{8 true}"},
      {"signed integer",
       {"-12"},
       [](FieldReader& p) { return Show(p.Integer(0, "n")); },
       "{-12 true}"},
      {"empty integer", {""}, [](FieldReader& p) { return Show(p.Integer(0, "n")); }, "{0 false}"},
      {"integer with a point",
       {"1.0"},
       [](FieldReader& p) { return Show(p.Integer(0, "system ID")); },
       "{0 false}",
       "nmea: GPXYZ invalid system ID: 1.0"},
      // One and two characters that are not all digits take the general reading.
      {"signed digit", {"+5"}, [](FieldReader& p) { return Show(p.Integer(0, "n")); }, "{5 true}"},
      {"digit and a letter",
       {"1x"},
       [](FieldReader& p) { return Show(p.Integer(0, "n")); },
       "{0 false}",
       "nmea: GPXYZ invalid n: 1x"},
      {"a letter",
       {"x"},
       [](FieldReader& p) { return Show(p.Integer(0, "n")); },
       "{0 false}",
       "nmea: GPXYZ invalid n: x"},
      {"integer value",
       {"7"},
       [](FieldReader& p) { return std::to_string(p.Integer(0, "n").value_or(0)); },
       "7"},
      {"integer value of an empty field",
       {""},
       [](FieldReader& p) { return std::to_string(p.Integer(0, "n").value_or(0)); },
       "0"},

      {"number",
       {"545.4"},
       [](FieldReader& p) { return Show(p.Number(0, "f")); },
       "{545.400000 true}"},
      {"number with exponent",
       {"-1.5e2"},
       [](FieldReader& p) { return Show(p.Number(0, "f")); },
       "{-150.000000 true}"},
      {"empty number",
       {""},
       [](FieldReader& p) { return Show(p.Number(0, "f")); },
       "{0.000000 false}"},
      {"not a number",
       {"1,5"},
       [](FieldReader& p) { return Show(p.Number(0, "hdop")); },
       "{0.000000 false}",
       "nmea: GPXYZ invalid hdop: 1,5"},
      {"nan is not a number",
       {"nan"},
       [](FieldReader& p) { return Show(p.Number(0, "hdop").value_or(0)); },
       "0.000000",
       "nmea: GPXYZ invalid hdop: nan"},

      {"time",
       {"123519.5"},
       [](FieldReader& p) { return Show(p.Time(0, "time")); },
       "valid 12:35:19.5000"},
      {"empty time",
       {""},
       [](FieldReader& p) { return Show(p.Time(0, "time")); },
       "invalid 00:00:00.0000"},
      {"time of four digits",
       {"1235"},
       [](FieldReader& p) { return Show(p.Time(0, "time")); },
       "invalid 00:00:00.0000",
       "nmea: GPXYZ invalid time: 1235"},
      {"time with seconds 60",
       {"123560"},
       [](FieldReader& p) { return Show(p.Time(0, "time")); },
       "valid 12:35:60.0000"},

      {"date",
       {"230394"},
       [](FieldReader& p) { return Show(p.Date(0, "date")); },
       "valid 23/03/94"},
      {"empty date",
       {""},
       [](FieldReader& p) { return Show(p.Date(0, "date")); },
       "invalid 00/00/00"},
      {"date with a signed day",
       {"+10720"},
       [](FieldReader& p) { return Show(p.Date(0, "date")); },
       "valid 01/07/20"},
      {"date with month 13",
       {"011323"},
       [](FieldReader& p) { return Show(p.Date(0, "date")); },
       "valid 01/13/23"},
      {"date of seven characters",
       {"2303945"},
       [](FieldReader& p) { return Show(p.Date(0, "date")); },
       "invalid 00/00/00",
       "nmea: GPXYZ invalid date: 2303945"},
      {"date with a letter",
       {"23a394"},
       [](FieldReader& p) { return Show(p.Date(0, "date")); },
       "invalid 00/00/00",
       "nmea: GPXYZ invalid date: 23a394"},

      {"latitude north",
       {"4807.038", "N"},
       [](FieldReader& p) { return Show(p.Coordinate(0, 1, "latitude", Axis::Latitude)); },
       "48.117300"},
      {"longitude west",
       {"01131.000", "W"},
       [](FieldReader& p) { return Show(p.Coordinate(0, 1, "longitude", Axis::Longitude)); },
       "-11.516667"},
      {"empty coordinate and direction",
       {"", ""},
       [](FieldReader& p) { return Show(p.Coordinate(0, 1, "latitude", Axis::Latitude)); },
       "0.000000",
       "nmea: GPXYZ invalid latitude: cannot parse [ ], no latitude or longitude"},
      {"latitude of exactly 90",
       {"9000.000", "N"},
       [](FieldReader& p) { return Show(p.Coordinate(0, 1, "latitude", Axis::Latitude)); },
       "90.000000"},
      {"latitude of exactly -90",
       {"9000.000", "S"},
       [](FieldReader& p) { return Show(p.Coordinate(0, 1, "latitude", Axis::Latitude)); },
       "-90.000000"},
      {"latitude beyond 90",
       {"9000.600", "N"},
       [](FieldReader& p) { return Show(p.Coordinate(0, 1, "latitude", Axis::Latitude)); },
       "0.000000",
       "nmea: GPXYZ invalid latitude: latitude is not in range (-90, 90)"},
      {"longitude of exactly -180",
       {"18000.000", "W"},
       [](FieldReader& p) { return Show(p.Coordinate(0, 1, "longitude", Axis::Longitude)); },
       "-180.000000"},
      {"longitude beyond 180",
       {"18000.600", "E"},
       [](FieldReader& p) { return Show(p.Coordinate(0, 1, "longitude", Axis::Longitude)); },
       "0.000000",
       "nmea: GPXYZ invalid longitude: longitude is not in range (-180, 180)"},
      // A letter of the other axis would put 120 degrees east into a latitude, or read a longitude
      // against the latitude's range.
      {"latitude with the letter E",
       {"12000.000", "E"},
       [](FieldReader& p) { return Show(p.Coordinate(0, 1, "latitude", Axis::Latitude)); },
       "0.000000",
       "nmea: GPXYZ invalid latitude: cannot parse [12000.000 E], unknown format"},
      {"latitude with the letter W",
       {"4807.038", "W"},
       [](FieldReader& p) { return Show(p.Coordinate(0, 1, "latitude", Axis::Latitude)); },
       "0.000000",
       "nmea: GPXYZ invalid latitude: cannot parse [4807.038 W], unknown format"},
      {"longitude with the letter N",
       {"12000.000", "N"},
       [](FieldReader& p) { return Show(p.Coordinate(0, 1, "longitude", Axis::Longitude)); },
       "0.000000",
       "nmea: GPXYZ invalid longitude: cannot parse [12000.000 N], unknown format"},
      {"longitude with the letter S",
       {"01131.000", "S"},
       [](FieldReader& p) { return Show(p.Coordinate(0, 1, "longitude", Axis::Longitude)); },
       "0.000000",
       "nmea: GPXYZ invalid longitude: cannot parse [01131.000 S], unknown format"},
      {"longitude of more than 90 degrees",
       {"12000.000", "E"},
       [](FieldReader& p) { return Show(p.Coordinate(0, 1, "longitude", Axis::Longitude)); },
       "120.000000"},
      {"lower-case direction",
       {"4807.038", "n"},
       [](FieldReader& p) { return Show(p.Coordinate(0, 1, "latitude", Axis::Latitude)); },
       "0.000000",
       "nmea: GPXYZ invalid latitude: cannot parse [4807.038 n], unknown format"},
      {"missing direction",
       {"4807.038", ""},
       [](FieldReader& p) { return Show(p.Coordinate(0, 1, "latitude", Axis::Latitude)); },
       "0.000000",
       "nmea: GPXYZ invalid latitude: cannot parse [4807.038 ], unknown format"},
      {"direction field beyond the fields",
       {"4807.038"},
       [](FieldReader& p) { return Show(p.Coordinate(0, 1, "latitude", Axis::Latitude)); },
       "0.000000",
       "nmea: GPXYZ invalid latitude: index out of range"},
  };
  // Each case gets a fresh sentence and reader, so an error recorded by one case cannot carry over
  // into the next.
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SentenceWith s(c.fields);
    // kAllRequired counts every slot the reader keeps as a field that must be present.
    FieldReader p(s.Framed(), kAllRequired);
    // The result is read before TakeError, because the recorded error comes from this same call.
    EXPECT_EQ(c.read(p), c.want);
    const std::optional<errors::Error> err = p.TakeError();
    if (c.error.empty()) {
      // The streamed message, and so err->Text(), is evaluated only when the expectation fails,
      // that is only when an error is present.
      EXPECT_FALSE(err.has_value()) << err->Text();
    } else {
      // ASSERT stops the case when no error is present, so the err->Text() on the next line is
      // never called on an empty optional.
      ASSERT_TRUE(err.has_value());
      EXPECT_EQ(err->Text(), c.error);
    }
  }
}

// Once one read fails, every later read returns its zero or empty form and leaves the first error
// in place, even a read that would fail on its own.
TEST(FieldReader, FirstErrorSticksAndLaterReadsYieldZeroValues) {
  // Every field here is readable except field 0, whose "X" is not among the options, so each empty
  // result that follows can only come from the sticky error.
  const SentenceWith s({"X", "12", "1.5", "123519", "230394", "4807.038", "N"});
  FieldReader p(s.Framed(), kAllRequired);
  EXPECT_EQ(p.Enum(0, "validity", {"A", "V"}), "");

  EXPECT_EQ(p.Text(1, "text"), "");
  EXPECT_EQ(Show(p.Integer(1, "int")), "{0 false}");
  EXPECT_EQ(Show(p.Number(2, "float")), "{0.000000 false}");
  EXPECT_EQ(Show(p.Time(3, "time")), "invalid 00:00:00.0000");
  EXPECT_EQ(Show(p.Date(4, "date")), "invalid 00/00/00");
  EXPECT_EQ(p.Coordinate(5, 6, "latitude", Axis::Latitude), 0);
  // Index 99 lies past the fields, which would be an error by itself, yet only the zero value
  // comes back.
  EXPECT_EQ(p.Text(99, "beyond"), "");
  EXPECT_EQ(p.Integer(0, "other"), std::nullopt);  // would be an error of its own
  // Only the first message is held, none of the later failures.
  const std::optional<errors::Error> err = p.TakeError();
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->Text(), "nmea: GPXYZ invalid validity: X");
}

// The message prefix joins talker and type exactly as framed, so a four-letter talker "PMTK" with
// type "001" gives "PMTK001".
TEST(FieldReader, MessagesUseTheSentencePrefix) {
  const SentenceWith s({"x"}, "001", "PMTK");
  FieldReader p(s.Framed(), kAllRequired);
  // "x" is not an integer, so this call records the error whose text is checked below.
  p.Integer(0, "count");
  const std::optional<errors::Error> err = p.TakeError();
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->Text(), "nmea: PMTK001 invalid count: x");
}

}  // namespace
}  // namespace position::nmea
