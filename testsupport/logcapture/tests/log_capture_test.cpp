// The log capture: what it reads from a line, waiting for records from another thread, and the
// logger as it was once the capture goes.
#include "testsupport/logcapture/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace position::logcapture {
namespace {

using namespace std::chrono_literals;

TEST(ReadLine, FindsFieldsByNameWhateverTheirOrder) {
  // "level" after "message", and a field sorting between them: a reader that expects the
  // logger's own order would miss both.
  const Record r = ReadLine(R"({"message":"a \"b\"","lost":2,"level":"warning","error":"x"})"
                            "\n");
  // Found by name even though "level" comes after "message".
  EXPECT_EQ(r.Level(), "warning");
  EXPECT_EQ(r.Message(), "a \"b\"");
  // A number comes back as its JSON text.
  EXPECT_EQ(r.Get("lost"), "2");
  // The line keeps its text but loses the trailing break.
  EXPECT_EQ(r.line, R"({"message":"a \"b\"","lost":2,"level":"warning","error":"x"})");
}

TEST(ReadLine, ATextLineKeepsOnlyItsText) {
  // Not a JSON object, so only the text without its break is kept.
  const Record r = ReadLine("WARN[0000] something happened   error=x\n");
  EXPECT_EQ(r.line, "WARN[0000] something happened   error=x");
  EXPECT_TRUE(r.members.empty());
  EXPECT_EQ(r.Message(), "");
}

TEST(LogCapture, CollectsRecordsAboveTheThresholdInOrder) {
  LogCapture log(logging::Level::Info);
  // Below the Info threshold, so it is never captured; Find returns an empty record for it below.
  logging::Root().Debug("too fine");
  logging::Root().WithField("n", 1).Info("first");
  logging::Root().Warn("second");
  logging::Root().Info("first");
  EXPECT_EQ(log.Summary(),
            (std::vector<std::string>{"info: first", "warning: second", "info: first"}));
  EXPECT_EQ(log.Count("first"), 2);
  // The two-argument Count takes the level first; "first" is never logged at warning.
  EXPECT_EQ(log.Count("warning", "first"), 0);
  EXPECT_EQ(log.Find("first").Get("n"), "1");
  EXPECT_TRUE(log.Find("too fine").line.empty());
  EXPECT_EQ(log.WithMessagePrefix("sec").size(), 1u);
  // The field added with WithField appears as "n":1 in the JSON line.
  EXPECT_EQ(log.Matching({"\"n\":1", "first"}).size(), 1u);

  const auto taken = log.Take();
  ASSERT_EQ(taken.size(), 3u);
  // Take leaves the index counter alone, so the record logged next gets 3.
  EXPECT_EQ(taken[2].index, 2u);
  logging::Root().Error("third");
  ASSERT_EQ(log.Records().size(), 1u);
  EXPECT_EQ(log.Records()[0].index, 3u);
}

TEST(LogCapture, CapturesTextLinesAsWritten) {
  LogCapture log(logging::Level::Info, logging::Format::Text);
  logging::Root().Info("plain");
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_NE(log.Lines()[0].find("plain"), std::string::npos) << log.Lines()[0];
  EXPECT_EQ(log.Lines()[0].back(), '\n');  // as written
  // The record's line is the written line without its break.
  EXPECT_EQ(log.Records()[0].line + "\n", log.Lines()[0]);
}

TEST(LogCapture, WaitsForRecordsFromAnotherThread) {
  LogCapture log;
  std::jthread writer([] {
    for (int i = 0; i < 3; ++i) logging::Root().Info("tick");
  });
  EXPECT_TRUE(log.WaitForCount("tick", 3, 10s));
  // Only three ticks are ever written, so a fourth never arrives and the short wait returns false.
  EXPECT_FALSE(log.WaitForCount("tick", 4, 10ms));
}

TEST(LogCapture, PutsTheLoggerBackAsItWas) {
  std::vector<std::string> outer;
  // An outer sink, format and level are set first so there is something for the capture to
  // restore.
  logging::SetSink([&](std::string_view line) { outer.emplace_back(line); });
  logging::SetFormat(logging::Format::Text);
  logging::SetLevel(logging::Level::Warning);
  {
    LogCapture log(logging::Level::Trace);
    // Passes the capture's Trace threshold even though the outer level is Warning.
    logging::Root().Info("inside");
    EXPECT_EQ(log.Count("inside"), 1);
  }
  EXPECT_EQ(logging::GetLevel(), logging::Level::Warning);
  EXPECT_EQ(logging::GetFormat(), logging::Format::Text);
  logging::Root().Warn("outside");
  // Only "outside" reaches the outer sink; "inside" went to the capture.
  ASSERT_EQ(outer.size(), 1u);
  EXPECT_NE(outer[0].find("outside"), std::string::npos);
  // Puts the global logger back for tests that run later.
  logging::ResetSink();
  logging::SetLevel(logging::Level::Info);
}

}  // namespace
}  // namespace position::logcapture
