// Decoding of the rolling-stock item XML: the element and number rules, the encoding rule, and what
// is kept when a document breaks off part-way.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "shared/masterdata/masterdata.h"
#include "shared/masterdata/rsi_decode.h"
#include "shared/masterdata/tests/fixture.h"
#include "testsupport/logcapture/log_capture.h"

namespace position::masterdata_test {
namespace {

using masterdata::DecodeRsi;
using masterdata::RsiRecord;

// The default declaration names UTF-8 in upper case, so Doc's documents pass the encoding check
// unless a case supplies its own declaration.
const std::string kDecl = R"(<?xml version="1.0" encoding="UTF-8"?>)";

// An empty decl leaves the document starting with a newline and no declaration. The root is always
// closed here, so any fault lies in the body or the declaration.
std::string Doc(const std::string& body, const std::string& decl = kDecl) {
  return decl + "\n<RollingStockTypeItems>\n" + body + "</RollingStockTypeItems>\n";
}

// The item numbers of the decoded records: a short picture of which records survived.
std::vector<std::string> Numbers(const std::string& xml) {
  std::vector<std::string> out;
  // The item numbers come out as read: DecodeRsi adds no GNSS prefix, which only GpsRecords
  // applies.
  for (const RsiRecord& r : DecodeRsi(xml).rsiRecords) out.push_back(r.antenna);
  return out;
}

using V = std::vector<std::string>;

TEST(DecodeRsi, AllFieldsOfARecord) {
  // The fields follow the record's element order (unit, type, number, the two accuracies, the two
  // coordinates), as the expectations below show. The value -3.5e1 checks exponent notation and
  // becomes -35.
  const auto data = DecodeRsi(ItemsXml({{"4711", "GPS", "1", "0.25", "-3.5e1", "123456", "-7"}}));
  ASSERT_EQ(data.rsiRecords.size(), 1u);
  // No xmlns is declared, so both qualified names get the empty prefix as their namespace.
  EXPECT_EQ(data.xmlName, (masterdata::QualifiedName{"", "RollingStockTypeItems"}));
  const RsiRecord& r = data.rsiRecords[0];
  EXPECT_EQ(r.xmlName, (masterdata::QualifiedName{"", "RollingStockTypeItem"}));
  EXPECT_EQ(r.rsu, "4711");
  EXPECT_EQ(r.type, "GPS");
  EXPECT_EQ(r.antenna, "1");  // "GNSS" is added only when the records are selected
  EXPECT_EQ(r.accuracyMoving, 0.25f);
  EXPECT_EQ(r.accuracyStill, -35.0f);
  EXPECT_EQ(r.coordinateX, 123456);
  EXPECT_EQ(r.coordinateY, -7);
}

struct XmlCase {
  std::string title;
  std::string xml;
  V want;  // item numbers of the records decoded
};

// The encoding rule looks only at the declaration. UTF-8 in any letter case, or no encoding at
// all, passes; any other label, even utf8, gives no records. The root must be the first element
// and named exactly RollingStockTypeItems, and records count only as its direct children with the
// exact name.
TEST(DecodeRsi, DocumentTable) {
  // r1 to r3 differ only in item number, so each expected list shows which records survived. A bad
  // number ends decoding at its record: the good r3 after it is lost too, and a bad first record
  // leaves nothing.
  const std::string r1 = ItemXml({"1", "GPS", "1"}), r2 = ItemXml({"1", "GPS", "2"}),
                    r3 = ItemXml({"1", "GPS", "3"});
  // After a parse error the tree holds what was read up to the error. Its last record is kept only
  // if ClosedBy finds that record's end tag before the error offset, skipping comments, CDATA,
  // processing instructions and quoted attribute values on the way. In the mismatched end tag case
  // no end tag of record 2 lies before the error, so it is dropped. In the
  // end-of-input-after-record-2 case its end tag is complete, so it stays. A self-closing record
  // counts as closed.
  const std::vector<XmlCase> cases = {
      {"three records", Doc(r1 + r2 + r3), {"1", "2", "3"}},
      {"no declaration", Doc(r1, ""), {"1"}},
      {"declaration without encoding", Doc(r1, R"(<?xml version="1.0"?>)"), {"1"}},
      {"lower-case utf-8", Doc(r1, R"(<?xml version="1.0" encoding="utf-8"?>)"), {"1"}},
      {"mixed-case utf-8", Doc(r1, R"(<?xml version="1.0" encoding="Utf-8"?>)"), {"1"}},
      {"ISO-8859-1 declared", Doc(r1, R"(<?xml version="1.0" encoding="ISO-8859-1"?>)"), {}},
      {"windows-1252 declared", Doc(r1, R"(<?xml version="1.0" encoding="windows-1252"?>)"), {}},
      {"UTF-16 declared", Doc(r1, R"(<?xml version="1.0" encoding="UTF-16"?>)"), {}},
      {"utf8 without the dash", Doc(r1, R"(<?xml version="1.0" encoding="utf8"?>)"), {}},
      {"byte-order mark", "\xEF\xBB\xBF" + Doc(r1), {"1"}},
      {"empty content", "", {}},
      {"white space only", " \n\t", {}},
      {"not XML at all", "hello", {}},
      {"another root element",
       kDecl + "<RollingStockTypeItemz>" + r1 + "</RollingStockTypeItemz>",
       {}},
      {"root element in the wrong case",
       kDecl + "<rollingstocktypeitems>" + r1 + "</rollingstocktypeitems>",
       {}},
      {"a first root of another name hides a second one",
       kDecl + "<Other/><RollingStockTypeItems>" + r1 + "</RollingStockTypeItems>",
       {}},
      {"records in the wrong case are not records",
       Doc("<rollingstocktypeitem><itemnumber>9</itemnumber></rollingstocktypeitem>" + r1),
       {"1"}},
      {"records nested deeper are not records", Doc("<Group>" + r2 + "</Group>" + r1), {"1"}},
      {"other elements between records are ignored",
       Doc(r1 + "<Note>x</Note><!-- c --><?pi x?>" + r2),
       {"1", "2"}},
      {"bad number mid-file: earlier records kept",
       Doc(r1 + ItemXml({"1", "GPS", "2", "abc"}) + r3),
       {"1"}},
      {"bad accuracy_standstill", Doc(r1 + ItemXml({"1", "GPS", "2", "1", "1,5"}) + r3), {"1"}},
      {"bad coordinate", Doc(r1 + ItemXml({"1", "GPS", "2", "1", "1", "1.5"}) + r3), {"1"}},
      {"coordinate out of range",
       Doc(r1 + ItemXml({"1", "GPS", "2", "1", "1", "9223372036854775808"}) + r3),
       {"1"}},
      {"accuracy beyond a 32-bit float", Doc(r1 + ItemXml({"1", "GPS", "2", "1e39"}) + r3), {"1"}},
      {"white space only is not a number", Doc(ItemXml({"1", "GPS", "2", " "}) + r3), {}},
      {"bad number in the first record", Doc(ItemXml({"1", "GPS", "2", "x"}) + r3), {}},
      {"mismatched end tag in the second record: it is dropped",
       Doc(r1 +
           "<RollingStockTypeItem><itemnumber>2</itemnumber><name>x</nam>"
           "</RollingStockTypeItem>" +
           r3),
       {"1"}},
      {"end of input after the second record closed: both kept",
       kDecl + "<RollingStockTypeItems>" + r1 + r2,
       {"1", "2"}},
      {"end of input inside the second record's end tag",
       kDecl + "<RollingStockTypeItems>" + r1 + r2.substr(0, r2.rfind('>')),
       {"1"}},
      {"end of input inside the second record",
       kDecl + "<RollingStockTypeItems>" + r1 + "<RollingStockTypeItem><itemnumber>2",
       {"1"}},
      {"broken markup after the last record: records kept",
       kDecl + "<RollingStockTypeItems>" + r1 + r2 + "& <</RollingStockTypeItems>",
       {"1", "2"}},
      {"broken attribute in a record's start tag",
       Doc(r1 + "<RollingStockTypeItem a=\"><itemnumber>2</itemnumber></RollingStockTypeItem>"),
       {"1"}},
      {"a '>' inside a quoted attribute is no end of tag",
       kDecl + "<RollingStockTypeItems>" + r1 +
           "<RollingStockTypeItem a=\"x>y\"><itemnumber>2</itemnumber><b>x</c>",
       {"1"}},
      {"comment, CDATA and processing instruction inside a finished record",
       kDecl + "<RollingStockTypeItems>" +
           "<RollingStockTypeItem><!-- </RollingStockTypeItem> --><itemnumber>1<![CDATA[0]]>"
           "</itemnumber><?p </x>?></RollingStockTypeItem><b></c>",
       {"10"}},
      {"an element closed in a comment is still open",
       kDecl + "<RollingStockTypeItems>" + r1 +
           "<RollingStockTypeItem><!-- </RollingStockTypeItem> --><itemnumber>2</x>",
       {"1"}},
      {"self-closing record", Doc("<RollingStockTypeItem/>" + r1), {"", "1"}},
      {"self-closing record before an error",
       kDecl + "<RollingStockTypeItems>" + r1 + "<RollingStockTypeItem/></x>",
       {"1", ""}},
      {"CRLF line ends before an error",
       kDecl + "\r\n<RollingStockTypeItems>\r\n" + r1 + "\r\n" +
           "<RollingStockTypeItem>\r\n<itemnumber>2</itemnumber>\r\n</RollingStockTypeItem>"
           "\r\n<x></y>",
       {"1", "2"}},
      {"trailing content after the root", Doc(r1) + "<Second/>junk<", {"1"}},
      // What the XML library would let through but XML forbids ends the decoding there.
      {"undefined entity in the second record",
       Doc(r1 + ItemXml({"1", "GPS", "2&nbsp;"}) + r3),
       {"1"}},
      {"entity defined only in a document type declaration",
       kDecl + "<!DOCTYPE RollingStockTypeItems [<!ENTITY two \"2\">]>" +
           "<RollingStockTypeItems>" + r1 + ItemXml({"1", "GPS", "&two;"}) + r3 +
           "</RollingStockTypeItems>",
       {"1"}},
      {"ampersand without a reference", Doc(r1 + ItemXml({"1", "G&PS", "2"}) + r3), {"1"}},
      {"character reference to a character XML forbids",
       Doc(r1 + ItemXml({"1", "GPS", "&#0;2"}) + r3),
       {"1"}},
      {"predefined and character references are fine",
       Doc(ItemXml({"1", "G&amp;&lt;&gt;&quot;&apos;", "&#50;&#x33;"}) + r3),
       {"23", "3"}},
      {"byte that is not UTF-8 in the second record",
       Doc(r1 + ItemXml({"1", "GPS", "2\xE9"}) + r3),
       {"1"}},
      {"overlong UTF-8 form", Doc(r1 + ItemXml({"1", "GPS", "\xC0\xAF"}) + r3), {"1"}},
      {"UTF-8 surrogate", Doc(r1 + ItemXml({"1", "GPS", "\xED\xA0\x80"}) + r3), {"1"}},
      {"UTF-8 cut short at the end of a value",
       Doc(r1 + ItemXml({"1", "GPS", "2\xE2\x82"}) + r3),
       {"1"}},
      {"well-formed UTF-8 is fine",
       Doc(ItemXml({"1", "GPS", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x9A\x86"}) + r3),
       {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x9A\x86", "3"}},
      {"'<' inside an attribute value of the second record",
       Doc(r1 +
           "<RollingStockTypeItem note=\"a<b\"><itemnumber>2</itemnumber>"
           "</RollingStockTypeItem>" +
           r3),
       {"1"}},
      {"undefined entity inside an attribute value",
       Doc(r1 +
           "<RollingStockTypeItem note='&x;'><itemnumber>2</itemnumber>"
           "</RollingStockTypeItem>" +
           r3),
       {"1"}},
      {"'<' and '&' inside comments and CDATA are fine",
       Doc("<!-- a<b &x; --><RollingStockTypeItem><itemnumber><![CDATA[1&x;<]]>"
           "</itemnumber></RollingStockTypeItem>" +
           r2),
       {"1&x;<", "2"}},
      {"fault in the root's start tag: nothing", kDecl + "<RollingStockTypeItems a='<'>" + r1, {}},
  };
  // SCOPED_TRACE names the failing case, since all cases share one EXPECT_EQ.
  for (const XmlCase& c : cases) {
    SCOPED_TRACE(c.title);
    // For the faults the library would tolerate, DecodeRsi first cuts the content at
    // FirstXmlFault's offset. The parse then ends inside the record that holds the fault, and that
    // record is dropped like any unfinished one. In the root start tag case the cut comes before
    // any record.
    EXPECT_EQ(Numbers(c.xml), c.want);
  }
}

TEST(DecodeRsi, TextValuesAreTakenExactly) {
  // Text fields keep their spaces and trailing newline, because parse_ws_pcdata keeps white-space
  // text. DirectText joins the text and CDATA around the comment into GPS, resolves the
  // references, and leaves out the nested element's text. Field names compare case-sensitively, so
  // ItemNumber and unknown are skipped. Only number fields are trimmed, and an empty one is 0.
  const std::string xml =
      Doc("<RollingStockTypeItem>"
          "<rollingstocknumber> 4711 </rollingstocknumber>"
          "<itemtype>G<!-- split -->P<![CDATA[S]]></itemtype>"
          "<itemnumber>&lt;2&amp;&#x41;<nested>ignored</nested>\n</itemnumber>"
          "<ItemNumber>wrong case</ItemNumber>"
          "<accuracy_moving>\n\t 1.5 \r\n</accuracy_moving>"
          "<accuracy_standstill></accuracy_standstill>"
          "<coordinateX>+42</coordinateX>"
          "<coordinateY>\xC2\xA0-5\xE3\x80\x80</coordinateY>"
          "<unknown>7</unknown>"
          "</RollingStockTypeItem>");
  const auto records = DecodeRsi(xml).rsiRecords;
  ASSERT_EQ(records.size(), 1u);
  const RsiRecord& r = records[0];
  EXPECT_EQ(r.rsu, " 4711 ");
  EXPECT_EQ(r.type, "GPS");
  EXPECT_EQ(r.antenna, "<2&A\n");
  EXPECT_EQ(r.accuracyMoving, 1.5f);
  EXPECT_EQ(r.accuracyStill, 0.0f);
  // The leading plus is removed by ParseInt64 itself, since from_chars accepts no plus sign.
  EXPECT_EQ(r.coordinateX, 42);
  // The bytes around -5 must be stripped by TrimUnicodeSpace to give this value.
  EXPECT_EQ(r.coordinateY, -5);
}

TEST(DecodeRsi, WhiteSpaceOnlyTextIsKept) {
  // A text of white space only is kept as it stands, whereas in a number field it is an error.
  const auto records =
      DecodeRsi(Doc("<RollingStockTypeItem><itemtype>  </itemtype><itemnumber>\n</itemnumber>"
                    "</RollingStockTypeItem>"))
          .rsiRecords;
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].type, "  ");
  EXPECT_EQ(records[0].antenna, "\n");
}

TEST(DecodeRsi, AFieldGivenTwiceKeepsItsLastValue) {
  // The empty second coordinateX is a valid 0 and still overwrites 5, just as the second
  // itemnumber overwrites the first.
  const auto records =
      DecodeRsi(Doc("<RollingStockTypeItem><itemnumber>1</itemnumber><coordinateX>5</coordinateX>"
                    "<itemnumber>2</itemnumber><coordinateX></coordinateX></RollingStockTypeItem>"))
          .rsiRecords;
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].antenna, "2");
  EXPECT_EQ(records[0].coordinateX, 0);
}

TEST(DecodeRsi, NamespacesMatchByLocalName) {
  // The root's m prefix resolves through xmlns:m, and the unprefixed record resolves through the
  // root's default xmlns. Both records count because only the local name is compared.
  const auto data =
      DecodeRsi(R"(<m:RollingStockTypeItems xmlns:m="urn:md" xmlns="urn:default">)"
                "<m:RollingStockTypeItem><m:itemnumber>1</m:itemnumber></m:RollingStockTypeItem>"
                "<RollingStockTypeItem><itemnumber>2</itemnumber></RollingStockTypeItem>"
                "</m:RollingStockTypeItems>");
  EXPECT_EQ(data.xmlName, (masterdata::QualifiedName{"urn:md", "RollingStockTypeItems"}));
  ASSERT_EQ(data.rsiRecords.size(), 2u);
  EXPECT_EQ(data.rsiRecords[0].xmlName,
            (masterdata::QualifiedName{"urn:md", "RollingStockTypeItem"}));
  EXPECT_EQ(data.rsiRecords[0].antenna, "1");
  EXPECT_EQ(data.rsiRecords[1].xmlName,
            (masterdata::QualifiedName{"urn:default", "RollingStockTypeItem"}));
}

TEST(ParseNumbers, Float32) {
  struct Case {
    std::string text;
    std::optional<float> want;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // The cases cover the sign rules (one plus allowed, no sign before nan), decimal notation only
  // (no hex, no nan payload, no separators) and exponents. They also cover the range handling:
  // 1e-50 is out of float range but parses as a double below 1, so it becomes 0, while 1e39 is too
  // large and is refused.
  const std::vector<Case> cases = {
      {"", 0.0f},
      {"0", 0.0f},
      {"1.5", 1.5f},
      {" 1.5\n", 1.5f},
      {"+2", 2.0f},
      {"-2.25", -2.25f},
      {".5", 0.5f},
      {"5.", 5.0f},
      {"1e3", 1000.0f},
      {"1E-3", 0.001f},
      {"inf", inf},
      {"-Infinity", -inf},
      {"+INF", inf},
      {"1e-50", 0.0f},
      {"3.4028235e38", 3.4028235e38f},
      {" ", std::nullopt},
      {"abc", std::nullopt},
      {"1,5", std::nullopt},
      {"1e", std::nullopt},
      {"0x10", std::nullopt},
      {"1 2", std::nullopt},
      {"++1", std::nullopt},
      {"+-1", std::nullopt},
      {"-nan", std::nullopt},
      {"nan(1)", std::nullopt},
      {"1e39", std::nullopt},
      {"1_0", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    EXPECT_EQ(masterdata::ParseFloat32(c.text), c.want);
  }
  // NaN is checked separately because it never compares equal, so EXPECT_EQ against a NaN
  // expectation would always fail.
  const std::optional<float> nan = masterdata::ParseFloat32("NaN");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(ParseNumbers, Int64) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> want;
  };
  // Leading zeros are accepted, and both int64 limits parse exactly; one past the maximum is out
  // of range. A plus followed by another sign is refused.
  const std::vector<Case> cases = {
      {"", 0},
      {"7", 7},
      {" \t-7\n", -7},
      {"+7", 7},
      {"007", 7},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {" ", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"+-1", std::nullopt},
      {"0x1F", std::nullopt},
      {"1_000", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    EXPECT_EQ(masterdata::ParseInt64(c.text), c.want);
  }
}

// The selection through the whole load: unit, exact item type, antenna names.
TEST(LoadGpsForRsu, SelectsTheUnitsGpsItems) {
  TempDir dir;
  // Of the seven items, only three match both unit 4711 and a type of exactly GPS. Lower-case gps,
  // another unit, another type and a unit with a trailing space are all left out. The empty item
  // number still yields GNSS.
  dir.Write(RsiName(-1), ItemsXml({
                             {"4711", "GPS", "1", "0.5"},
                             {"4711", "gps", "3"},
                             {"4712", "GPS", "4"},
                             {"4711", "Radio", "5"},
                             {"4711 ", "GPS", "6"},
                             {"4711", "GPS", "2", "0.25"},
                             {"4711", "GPS", ""},
                         }));
  const auto records = masterdata::LoadGpsForRsu(dir.Path(), "4711");
  V antennas;
  for (const auto& r : records) antennas.push_back(r.antenna);
  // The matching records keep their file order; they are not sorted by accuracy.
  EXPECT_EQ(antennas, (V{"GNSS1", "GNSS2", "GNSS"}));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].accuracyMoving, 0.5f);
  EXPECT_EQ(records[1].accuracyMoving, 0.25f);
  // The second call lists and reads the directory again; an unknown unit simply matches nothing.
  EXPECT_TRUE(masterdata::LoadGpsForRsu(dir.Path(), "9999").empty());
}

TEST(LoadGpsForRsu, AnotherRootIsLoggedOnlyAsRead) {
  TempDir dir;
  // A root of another name decodes to no records without any error in the log. Even at trace
  // level, only the listing, the found file and the read are reported.
  dir.Write(RsiName(-1), "<Items>" + ItemXml({"4711", "GPS", "1"}) + "</Items>");
  logcapture::LogCapture log(logging::Level::Trace);
  EXPECT_TRUE(masterdata::LoadGpsForRsu(dir.Path(), "4711").empty());
  EXPECT_EQ(log.Summary(), (V{"info: Loading masterdata from directory " + dir.Path(),
                              "debug: Found masterdata file " + RsiName(-1),
                              "info: Reading masterdata data " + dir / RsiName(-1)}));
}

TEST(LoadGpsForRsu, ABadNumberKeepsTheRecordsBeforeIt) {
  TempDir dir;
  // n/a fails ParseFloat32 as accuracy_moving, which ends decoding at the second item, so item 3
  // is lost although it is well formed.
  dir.Write(RsiName(-1),
            ItemsXml({{"4711", "GPS", "1"}, {"4711", "GPS", "2", "n/a"}, {"4711", "GPS", "3"}}));
  const auto records = masterdata::LoadGpsForRsu(dir.Path(), "4711");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].antenna, "GNSS1");
}

}  // namespace
}  // namespace position::masterdata_test
