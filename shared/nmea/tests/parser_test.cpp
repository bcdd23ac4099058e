// The field reader: each reader's results, the messages it records, and its sticky first error.
#include "shared/nmea/parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace position::nmea {
namespace {

// Gives every test sentence the talker "GP" and, by default, the type "XYZ", so each expected
// error text in the reader table begins "nmea: GPXYZ".
BaseSentence SentenceWith(std::vector<std::string> fields, std::string type = "XYZ") {
  BaseSentence s;
  s.talker = "GP";
  s.type = std::move(type);
  s.fields = std::move(fields);
  return s;
}

// Turns each kind of reader result into text, so a single table column can compare results of
// every type. String views are quoted so that an empty result ("") and one made of spaces (" a ")
// look different.
std::string Show(std::string_view v) { return "\"" + std::string(v) + "\""; }
std::string Show(double v) {
  char buf[64];
  // Prints six decimals. For example, 4807.038 N is 48 + 7.038/60 = 48.1173 and prints as
  // "48.117300", and 01131.000 W is -(11 + 31/60) and prints as "-11.516667".
  std::snprintf(buf, sizeof buf, "%.6f", v);
  return buf;
}
// Prints value and flag as "{value valid}". For example, "08" reads as "{8 true}" and an empty
// field as "{0 false}".
std::string Show(nmea::Int64 v) {
  return "{" + std::to_string(v.value) + " " + (v.valid ? "true" : "false") + "}";
}
std::string Show(nmea::Float64 v) { return "{" + Show(v.value) + (v.valid ? " true}" : " false}"); }
// The valid/invalid prefix is needed because an empty field and a failed read both print zeros,
// such as "00:00:00.0000". Only the flag tells them apart.
std::string Show(const nmea::Time& t) { return (t.valid ? "valid " : "invalid ") + t.String(); }
std::string Show(const nmea::Date& d) { return (d.valid ? "valid " : "invalid ") + d.String(); }

// One row of the reader table. `read` calls a single reader on a parser and renders its result,
// `want` is that rendering, and `error` is the exact text Err() must hold afterwards.
struct ReaderCase {
  std::string name;
  std::vector<std::string> fields;
  std::function<std::string(Parser&)> read;
  std::string want;
  std::string error = {};  // empty: no error recorded
};

// Each row is checked twice: once on a parser built from owned strings and once on a parser built
// from string views of the same sentence. The two must agree on both result and error.
TEST(Parser, ReaderCases) {
  // With fourteen fields the last valid index is 13, so reading index 14 probes the first index
  // past the end.
  const std::vector<std::string> fourteen(14, "x");
  const std::vector<ReaderCase> cases = {
      {"text", {"abc"}, [](Parser& p) { return Show(p.String(0, "c")); }, "\"abc\""},
      {"text is not trimmed", {" a "}, [](Parser& p) { return Show(p.String(0, "c")); }, "\" a \""},
      {"index equal to the field count", fourteen,
       [](Parser& p) { return Show(p.String(14, "dgps id")); }, "\"\"",
       "nmea: GPXYZ invalid dgps id: index out of range"},
      {"negative index",
       {"a"},
       [](Parser& p) { return Show(p.String(-1, "c")); },
       "\"\"",
       "nmea: GPXYZ invalid c: index out of range"},

      {"enumeration",
       {"A"},
       [](Parser& p) {
         // A value found among the options is returned unchanged. An empty field is returned as ""
         // with no error, as the next row shows.
         return Show(p.EnumString(0, "m", {"A", "M"}));
       },
       "\"A\""},
      {"empty enumeration",
       {""},
       [](Parser& p) { return Show(p.EnumString(0, "m", {"A"})); },
       "\"\""},
      {"enumeration outside the options",
       {"X"},
       [](Parser& p) {
         // A value outside the options gives "" and records the raw field text in the error. The
         // match is exact, so "a" does not match "A".
         return Show(p.EnumString(0, "validity", {"A", "V"}));
       },
       "\"\"",
       "nmea: GPXYZ invalid validity: X"},
      {"enumeration is case sensitive",
       {"a"},
       [](Parser& p) { return Show(p.EnumString(0, "m", {"A"})); },
       "\"\"",
       "nmea: GPXYZ invalid m: a"},

      {"integer", {"08"}, [](Parser& p) { return Show(p.NullInt64(0, "n")); }, "{8 true}"},
      {"signed integer",
       {"-12"},
       [](Parser& p) { return Show(p.NullInt64(0, "n")); },
       "{-12 true}"},
      {"empty integer", {""}, [](Parser& p) { return Show(p.NullInt64(0, "n")); }, "{0 false}"},
      {"integer with a point",
       {"1.0"},
       [](Parser& p) { return Show(p.NullInt64(0, "system ID")); },
       "{0 false}",
       "nmea: GPXYZ invalid system ID: 1.0"},
      // One and two characters that are not all digits take the general reading.
      {"signed digit", {"+5"}, [](Parser& p) { return Show(p.NullInt64(0, "n")); }, "{5 true}"},
      {"digit and a letter",
       {"1x"},
       [](Parser& p) { return Show(p.NullInt64(0, "n")); },
       "{0 false}",
       "nmea: GPXYZ invalid n: 1x"},
      {"a letter",
       {"x"},
       [](Parser& p) { return Show(p.NullInt64(0, "n")); },
       "{0 false}",
       "nmea: GPXYZ invalid n: x"},
      {"Int64 gives the value",
       {"7"},
       [](Parser& p) { return std::to_string(p.Int64(0, "n")); },
       "7"},
      {"Int64 of an empty field",
       {""},
       [](Parser& p) { return std::to_string(p.Int64(0, "n")); },
       "0"},

      {"number",
       {"545.4"},
       [](Parser& p) { return Show(p.NullFloat64(0, "f")); },
       "{545.400000 true}"},
      {"number with exponent",
       {"-1.5e2"},
       [](Parser& p) { return Show(p.NullFloat64(0, "f")); },
       "{-150.000000 true}"},
      {"empty number",
       {""},
       [](Parser& p) { return Show(p.NullFloat64(0, "f")); },
       "{0.000000 false}"},
      {"not a number",
       {"1,5"},
       [](Parser& p) { return Show(p.NullFloat64(0, "hdop")); },
       "{0.000000 false}",
       "nmea: GPXYZ invalid hdop: 1,5"},
      {"nan is not a number",
       {"nan"},
       [](Parser& p) { return Show(p.Float64(0, "hdop")); },
       "0.000000",
       "nmea: GPXYZ invalid hdop: nan"},

      {"time",
       {"123519.5"},
       [](Parser& p) { return Show(p.Time(0, "time")); },
       "valid 12:35:19.5000"},
      {"empty time",
       {""},
       [](Parser& p) { return Show(p.Time(0, "time")); },
       "invalid 00:00:00.0000"},
      {"time of four digits",
       {"1235"},
       [](Parser& p) { return Show(p.Time(0, "time")); },
       "invalid 00:00:00.0000",
       "nmea: GPXYZ invalid time: 1235"},
      {"time with seconds 60",
       {"123560"},
       [](Parser& p) { return Show(p.Time(0, "time")); },
       "valid 12:35:60.0000"},

      {"date", {"230394"}, [](Parser& p) { return Show(p.Date(0, "date")); }, "valid 23/03/94"},
      {"empty date", {""}, [](Parser& p) { return Show(p.Date(0, "date")); }, "invalid 00/00/00"},
      {"date with a signed day",
       {"+10720"},
       [](Parser& p) { return Show(p.Date(0, "date")); },
       "valid 01/07/20"},
      {"date with month 13",
       {"011323"},
       [](Parser& p) { return Show(p.Date(0, "date")); },
       "valid 01/13/23"},
      {"date of seven characters",
       {"2303945"},
       [](Parser& p) { return Show(p.Date(0, "date")); },
       "invalid 00/00/00",
       "nmea: GPXYZ invalid date: 2303945"},
      {"date with a letter",
       {"23a394"},
       [](Parser& p) { return Show(p.Date(0, "date")); },
       "invalid 00/00/00",
       "nmea: GPXYZ invalid date: 23a394"},

      {"latitude north",
       {"4807.038", "N"},
       [](Parser& p) { return Show(p.LatLong(0, 1, "latitude", Axis::Latitude)); },
       "48.117300"},
      {"longitude west",
       {"01131.000", "W"},
       [](Parser& p) { return Show(p.LatLong(0, 1, "longitude", Axis::Longitude)); },
       "-11.516667"},
      {"empty coordinate and direction",
       {"", ""},
       [](Parser& p) { return Show(p.LatLong(0, 1, "latitude", Axis::Latitude)); },
       "0.000000",
       "nmea: GPXYZ invalid latitude: cannot parse [ ], no latitude or longitude"},
      {"latitude of exactly 90",
       {"9000.000", "N"},
       [](Parser& p) { return Show(p.LatLong(0, 1, "latitude", Axis::Latitude)); },
       "90.000000"},
      {"latitude of exactly -90",
       {"9000.000", "S"},
       [](Parser& p) { return Show(p.LatLong(0, 1, "latitude", Axis::Latitude)); },
       "-90.000000"},
      {"latitude beyond 90",
       {"9000.600", "N"},
       [](Parser& p) { return Show(p.LatLong(0, 1, "latitude", Axis::Latitude)); },
       "0.000000",
       "nmea: GPXYZ invalid latitude: latitude is not in range (-90, 90)"},
      {"longitude of exactly -180",
       {"18000.000", "W"},
       [](Parser& p) { return Show(p.LatLong(0, 1, "longitude", Axis::Longitude)); },
       "-180.000000"},
      {"longitude beyond 180",
       {"18000.600", "E"},
       [](Parser& p) { return Show(p.LatLong(0, 1, "longitude", Axis::Longitude)); },
       "0.000000",
       "nmea: GPXYZ invalid longitude: longitude is not in range (-180, 180)"},
      // A letter of the other axis would put 120 degrees east into a latitude, or read a longitude
      // against the latitude's range.
      {"latitude with the letter E",
       {"12000.000", "E"},
       [](Parser& p) { return Show(p.LatLong(0, 1, "latitude", Axis::Latitude)); },
       "0.000000",
       "nmea: GPXYZ invalid latitude: cannot parse [12000.000 E], unknown format"},
      {"latitude with the letter W",
       {"4807.038", "W"},
       [](Parser& p) { return Show(p.LatLong(0, 1, "latitude", Axis::Latitude)); },
       "0.000000",
       "nmea: GPXYZ invalid latitude: cannot parse [4807.038 W], unknown format"},
      {"longitude with the letter N",
       {"12000.000", "N"},
       [](Parser& p) { return Show(p.LatLong(0, 1, "longitude", Axis::Longitude)); },
       "0.000000",
       "nmea: GPXYZ invalid longitude: cannot parse [12000.000 N], unknown format"},
      {"longitude with the letter S",
       {"01131.000", "S"},
       [](Parser& p) { return Show(p.LatLong(0, 1, "longitude", Axis::Longitude)); },
       "0.000000",
       "nmea: GPXYZ invalid longitude: cannot parse [01131.000 S], unknown format"},
      {"longitude of more than 90 degrees",
       {"12000.000", "E"},
       [](Parser& p) { return Show(p.LatLong(0, 1, "longitude", Axis::Longitude)); },
       "120.000000"},
      {"lower-case direction",
       {"4807.038", "n"},
       [](Parser& p) { return Show(p.LatLong(0, 1, "latitude", Axis::Latitude)); },
       "0.000000",
       "nmea: GPXYZ invalid latitude: cannot parse [4807.038 n], unknown format"},
      {"missing direction",
       {"4807.038", ""},
       [](Parser& p) { return Show(p.LatLong(0, 1, "latitude", Axis::Latitude)); },
       "0.000000",
       "nmea: GPXYZ invalid latitude: cannot parse [4807.038 ], unknown format"},
      {"direction field beyond the fields",
       {"4807.038"},
       [](Parser& p) { return Show(p.LatLong(0, 1, "latitude", Axis::Latitude)); },
       "0.000000",
       "nmea: GPXYZ invalid latitude: index out of range"},
  };
  // SCOPED_TRACE adds the row's name to every failure inside this iteration, so a failing row can
  // be found in the table.
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const BaseSentence s = SentenceWith(c.fields);
    // The same sentence as views, as the hot path reads it.
    SentenceView view;
    view.talker = s.talker;
    view.type = s.type;
    // Fields begin at slot 1, so field i goes to parts[i + 1]. The post-increment leaves
    // fieldCount equal to the number of fields: after "a" alone, parts[1] is "a" and fieldCount is
    // 1.
    for (const std::string& f : s.fields) view.parts[1 + view.fieldCount++] = f;
    Parser fromStrings = NewParser(s);
    Parser fromViews(view);
    // The same ReaderCase runs on both parsers. Each parser records its own first error, so
    // neither sees the other's state.
    for (Parser* p : {&fromStrings, &fromViews}) {
      EXPECT_EQ(c.read(*p), c.want);
      if (c.error.empty()) {
        // gtest evaluates the streamed message only when the check fails, that is only when an
        // error is present, so Text() is never called on an empty optional here.
        EXPECT_FALSE(p->Err().has_value()) << p->Err()->Text();
      } else {
        // ASSERT ends the test if no error was recorded, before the next line dereferences an
        // empty optional.
        ASSERT_TRUE(p->Err().has_value());
        EXPECT_EQ(p->Err()->Text(), c.error);
      }
    }
  }
}

// Once a parser has an error, every later read returns that type's zero value, even for a field
// that would read cleanly. Later failures, explicit SetErr calls and AssertType leave the first
// message in place.
TEST(Parser, FirstErrorSticksAndLaterReadsYieldZeroValues) {
  // Only field 0 is bad. Every later field is well formed, so any zero value that follows comes
  // from the earlier error and not from the field itself.
  const BaseSentence s = SentenceWith({"X", "12", "1.5", "123519", "230394", "4807.038", "N"});
  Parser p(s);
  EXPECT_EQ(p.EnumString(0, "validity", {"A", "V"}), "");
  ASSERT_TRUE(p.Err().has_value());
  const std::string first = p.Err()->Text();
  EXPECT_EQ(first, "nmea: GPXYZ invalid validity: X");

  EXPECT_EQ(p.String(1, "text"), "");
  EXPECT_EQ(Show(p.NullInt64(1, "int")), "{0 false}");
  EXPECT_EQ(Show(p.NullFloat64(2, "float")), "{0.000000 false}");
  EXPECT_EQ(Show(p.Time(3, "time")), "invalid 00:00:00.0000");
  EXPECT_EQ(Show(p.Date(4, "date")), "invalid 00/00/00");
  EXPECT_EQ(p.LatLong(5, 6, "latitude", Axis::Latitude), 0);
  // Index 99 is out of range, yet it returns "" without replacing the recorded error.
  EXPECT_EQ(p.String(99, "beyond"), "");
  p.SetErr("other", "value");
  p.AssertType("GGA");
  // SetErr and a type mismatch both come after the first error, so the text is still the validity
  // message.
  EXPECT_EQ(p.Err()->Text(), first);
}

// A mismatch reports the sentence's actual type, not the type that was asked for. Checking RMC
// against "GGA" gives "invalid type: RMC".
TEST(Parser, AssertTypeRecordsTheActualType) {
  const BaseSentence s = SentenceWith({}, "RMC");
  Parser ok(s);
  ok.AssertType("RMC");
  EXPECT_FALSE(ok.Err().has_value());
  Parser wrong(s);
  wrong.AssertType("GGA");
  ASSERT_TRUE(wrong.Err().has_value());
  EXPECT_EQ(wrong.Err()->Text(), "nmea: GPRMC invalid type: RMC");
}

// The message prefix is the talker followed by the type, with nothing between them. "PMTK" plus
// "001" gives "PMTK001".
TEST(Parser, MessagesUseTheSentencePrefix) {
  BaseSentence s = SentenceWith({"x"}, "001");
  s.talker = "PMTK";
  Parser p(s);
  // The value returned is ignored. The test needs only the error that "x" records.
  p.Int64(0, "count");
  ASSERT_TRUE(p.Err().has_value());
  EXPECT_EQ(p.Err()->Text(), "nmea: PMTK001 invalid count: x");
}

}  // namespace
}  // namespace position::nmea
