// Reading one JSON log record: members unescaped and as written, and what is not one object.
#include "testsupport/logrecord/log_record.h"

#include <gtest/gtest.h>

namespace position::logrecord {
namespace {

TEST(ParseLogRecord, ReadsMembersOfOneObject) {
  const auto r = ParseLogRecord(
      R"({"@timestamp":"2023-06-27T14:16:57+02:00","count":3,"error":"dial \u003chost\u003e: refused \u0026 more","level":"info","message":"a \"quoted\"\nline \u00e9","nested":{"a":[1,{"b":"}"}]},"ok":true})");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->Level(), "info");
  EXPECT_EQ(r->Message(), "a \"quoted\"\nline \xc3\xa9");
  EXPECT_EQ(r->Get("error"), "dial <host>: refused & more");
  EXPECT_EQ(r->Get("count"), "3");
  EXPECT_EQ(r->Get("ok"), "true");
  // A nested value comes back as its JSON text.
  EXPECT_EQ(r->Get("nested"), R"({"a":[1,{"b":"}"}]})");
  EXPECT_FALSE(r->Has("missing"));
  // The JSON text, as written.
  EXPECT_EQ(r->Raw("error"), R"("dial \u003chost\u003e: refused \u0026 more")");
  EXPECT_EQ(r->Raw("count"), "3");
  EXPECT_EQ(r->Raw("nested"), R"({"a":[1,{"b":"}"}]})");
  EXPECT_EQ(r->Raw("missing"), "");
}

TEST(ParseLogRecord, RefusesWhatIsNotOneObject) {
  // Each line fails at a different step: no '{', plain text, no closing brace, trailing text, an
  // array, no colon, and a string that never ends.
  for (const char* line : {"", "INFO[2023] text line", "{\"a\":1", "{\"a\":1} trailing", "[1,2]",
                           "{\"a\" 1}", "{\"a\":\"unterminated}"}) {
    EXPECT_FALSE(ParseLogRecord(line).has_value()) << line;
  }
}

}  // namespace
}  // namespace position::logrecord
