// The two line formats, byte for byte, at a fixed time in fixed zones.
#include <gtest/gtest.h>

#include "shared/logging/logger.h"
#include "shared/logging/tests/scoped_time_zone.h"

namespace position::logging {
namespace {

using namespace std::chrono;
using testsupport::ScopedTimeZone;

// 2023-06-27T12:16:57.042Z
const Value::Time kWhen = sys_days{2023y / June / 27} + 12h + 16min + 57s + 42ms;

// Spaces that bring a message up to the 44-character column.
std::string Pad(std::size_t n) { return std::string(n, ' '); }

// The start of an info line at kWhen in UTC.
std::string InfoHead() { return "\x1b[36mINFO\x1b[0m[2023-06-27T12:16:57Z] "; }

TEST(JsonRecord, MembersInByteOrderWithClashPrefixAndEscapes) {
  ScopedTimeZone tz("CEST-2");
  const std::vector<Field> fields = {
      {"b", 1},           {"a", "x<y>&z"},
      {"level", "clash"}, {"error", errors::Error("dial tcp: connection refused")},
      {"Zeta", true},     {"@timestamp", "own"},
      {"message", "m"},   {"10", 1.5},
  };
  // Names are sorted by bytes: "10" comes before "@timestamp", which comes before "Zeta" and then
  // the lower-case names. Fields named level, message or @timestamp get a "fields." prefix and are
  // sorted under that name. Under CEST-2 the record's own timestamp is 14:16:57+02:00 in whole
  // seconds, and <, > and & are escaped in values and in the message.
  EXPECT_EQ(
      FormatJson(Level::Info, "hello <world>", fields, kWhen),
      R"({"10":1.5,"@timestamp":"2023-06-27T14:16:57+02:00","Zeta":true,"a":"x\u003cy\u003e\u0026z",)"
      R"("b":1,"error":"dial tcp: connection refused","fields.@timestamp":"own",)"
      R"("fields.level":"clash","fields.message":"m","level":"info","message":"hello \u003cworld\u003e"})"
      "\n");
}

TEST(JsonRecord, LevelNamesAndZoneOffsets) {
  struct Case {
    const char* tz;
    Level level;
    const char* want;
  };
  // In the POSIX TZ form the offset is what is added to local time to get UTC. So NST+3:30 is
  // behind UTC and turns 12:16:57 into 08:46:57-03:30, while IST-5:30 gives 17:46:57+05:30.
  const Case cases[] = {
      {"UTC0", Level::Error,
       R"({"@timestamp":"2023-06-27T12:16:57Z","level":"error","message":"m"})"},
      {"CEST-2", Level::Warning,
       R"({"@timestamp":"2023-06-27T14:16:57+02:00","level":"warning","message":"m"})"},
      {"NST+3:30", Level::Debug,
       R"({"@timestamp":"2023-06-27T08:46:57-03:30","level":"debug","message":"m"})"},
      {"IST-5:30", Level::Trace,
       R"({"@timestamp":"2023-06-27T17:46:57+05:30","level":"trace","message":"m"})"},
      {"UTC0", Level::Fatal,
       R"({"@timestamp":"2023-06-27T12:16:57Z","level":"fatal","message":"m"})"},
      {"UTC0", Level::Panic,
       R"({"@timestamp":"2023-06-27T12:16:57Z","level":"panic","message":"m"})"},
  };
  for (const auto& c : cases) {
    ScopedTimeZone tz(c.tz);
    EXPECT_EQ(FormatJson(c.level, "m", {}, kWhen), std::string(c.want) + "\n") << c.tz;
  }
}

TEST(JsonRecord, TimestampBefore1970HasWholeSecondsFloored) {
  ScopedTimeZone tz("UTC0");
  // One nanosecond before the epoch is floored to the previous whole second, 23:59:59, rather than
  // taken toward zero to 00:00:00.
  EXPECT_EQ(FormatJson(Level::Info, "m", {}, Value::Time{-1ns}),
            R"({"@timestamp":"1969-12-31T23:59:59Z","level":"info","message":"m"})"
            "\n");
}

TEST(JsonRecord, StringsStayValidJsonWhateverTheyHold) {
  ScopedTimeZone tz("UTC0");
  const std::vector<Field> fields = {
      {"sentence", "$GPGGA,\"q\"\\\n\r\t\x01\x7f"},
      {"bad", "\xff ok \xe2\x82"},
      {"ctl", "\b\f\a\v"},
      {"utf8", "Zürich µs"},
      {"seps",
       "a\xe2\x80\xa8"
       "b\xe2\x80\xa9"},
      {"f<&>", "name escaped too"},
  };
  EXPECT_EQ(FormatJson(Level::Info, "line\nbreak", fields, kWhen),
            R"({"@timestamp":"2023-06-27T12:16:57Z","bad":"\ufffd ok \ufffd\ufffd",)"
            R"("ctl":"\u0008\u000c\u0007\u000b",)"
            R"("f\u003c\u0026\u003e":"name escaped too","level":"info","message":"line\nbreak",)"
            R"("sentence":"$GPGGA,\"q\"\\\n\r\t\u0001)"
            "\x7f"
            R"(","seps":"a\u2028b\u2029","utf8":"Zürich µs"})"
            "\n");
}

TEST(TextRecord, LevelColourTimestampPaddedMessageAndSortedFields) {
  ScopedTimeZone tz("CEST-2");
  const std::vector<Field> fields = {{"b", 1}, {"a", "x y"}, {"B", "bare-._/@^+9"}};
  // "hello" is 5 characters, so 39 spaces reach column 44. A separator space follows, and each
  // field starts with its own space. Fields are sorted by bytes, so "B" comes before "a" and "b",
  // and "x y" is quoted because of its space.
  EXPECT_EQ(FormatText(Level::Info, "hello", fields, kWhen),
            "\x1b[36mINFO\x1b[0m[2023-06-27T14:16:57+02:00] hello" + Pad(39) + " " +
                " \x1b[36mB\x1b[0m=bare-._/@^+9"
                " \x1b[36ma\x1b[0m=\"x y\""
                " \x1b[36mb\x1b[0m=1\n");
}

TEST(TextRecord, EachLevelInItsColourAndFourLetters) {
  ScopedTimeZone tz("UTC0");
  struct Case {
    Level level;
    const char* head;
  };
  const Case cases[] = {
      {Level::Panic, "\x1b[31mPANI\x1b[0m"}, {Level::Fatal, "\x1b[31mFATA\x1b[0m"},
      {Level::Error, "\x1b[31mERRO\x1b[0m"}, {Level::Warning, "\x1b[33mWARN\x1b[0m"},
      {Level::Info, "\x1b[36mINFO\x1b[0m"},  {Level::Debug, "\x1b[37mDEBU\x1b[0m"},
      {Level::Trace, "\x1b[37mTRAC\x1b[0m"},
  };
  for (const auto& c : cases) {
    // The first 5 bytes of the head are the colour escape, which the field name repeats.
    const std::string colour(c.head, 5);
    EXPECT_EQ(FormatText(c.level, "m", {{"k", "v"}}, kWhen),
              std::string(c.head) + "[2023-06-27T12:16:57Z] m" + Pad(43) + " " + " " + colour +
                  "k\x1b[0m=v\n");
  }
}

TEST(TextRecord, MessageColumnIsAtLeast44CharactersAndOneTrailingBreakIsDropped) {
  ScopedTimeZone tz("UTC0");
  const std::string exact44(44, 'x');
  const std::string longer(60, 'y');
  struct Case {
    std::string message, wantMiddle;
  };
  // An empty message gets 44 spaces, and 44 or more characters get none and are not cut. "two\n\n"
  // loses only one newline and keeps a width of 4. An inner newline counts as one character, so
  // "inner\nbreak" is 11 wide and gets 33. The trailing " \n" is the separator space with no
  // fields after it.
  const Case cases[] = {
      {"", Pad(44)},
      {exact44, exact44},
      {longer, longer},
      {"line\n", "line" + Pad(40)},
      {"two\n\n", "two\n" + Pad(40)},
      {"inner\nbreak", "inner\nbreak" + Pad(33)},
      // Counted in characters, not bytes: 6 characters, 7 bytes.
      {"Zürich", "Zürich" + Pad(38)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatText(Level::Info, c.message, {}, kWhen), InfoHead() + c.wantMiddle + " \n")
        << c.message;
  }
}

TEST(TextRecord, FieldValuesQuotedWhenTheyHoldOtherCharacters) {
  ScopedTimeZone tz("UTC0");
  struct Case {
    Value value;
    std::string want;
  };
  // A value stays bare only when every byte is a letter, a digit or one of -._/@^+. So ":",
  // spaces, "=", quotes, control bytes and non-ASCII bytes force quotes. An empty text stays empty
  // and unquoted, and records and lists are quoted because of their braces, brackets and spaces.
  const Case cases[] = {
      {"GNSS1", "GNSS1"},
      {"ccu.local:8006", R"("ccu.local:8006")"},
      {"http://it/v1/gnssdata", R"("http://it/v1/gnssdata")"},
      {"a/b@c^d+e-f_g.h", "a/b@c^d+e-f_g.h"},
      {"", ""},
      {"two words", R"("two words")"},
      {"k=v", R"("k=v")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"$GPRMC,1*7A\r\n", R"("$GPRMC,1*7A\r\n")"},
      {"Zürich", R"("Zürich")"},
      {"\xff", R"("\xff")"},
      {errors::Error("EOF"), "EOF"},
      {errors::Error("read: connection reset"), R"("read: connection reset")"},
      {42, "42"},
      {-7, "-7"},
      {87.26f, "87.26"},
      {1e21, "1e+21"},
      {true, "true"},
      {Record{{{"A", 1}, {"B", "x"}}}, R"("{1 x}")"},
      {List{{"a", "b"}}, R"("[a b]")"},
      {std::chrono::milliseconds{1500}, "1.5s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatText(Level::Info, "m", {{"k", c.value}}, kWhen),
              InfoHead() + "m" + Pad(43) + "  \x1b[36mk\x1b[0m=" + c.want + "\n")
        << c.want;
  }
}

}  // namespace
}  // namespace position::logging
