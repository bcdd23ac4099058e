// Entries, thresholds, formatted calls, the fatal level and the set-up from the environment.
#include "shared/logging/logger.h"

#include <gtest/gtest.h>

#include <regex>

#include "shared/logging/tests/level_and_message.h"
#include "testsupport/logcapture/log_capture.h"

namespace position::logging {
namespace {

using logcapture::LogCapture;
using testsupport::LevelAndMessage;
using testsupport::ParseJsonLine;

// Drops the timestamp, which is the only part of a live record that changes.
std::string WithoutTimestamp(const std::string& line) {
  // Static, so the pattern is compiled once for every call. The trailing comma goes with the
  // member because at least level and message follow it.
  static const std::regex stamp(R"("@timestamp":"[^"]*",)");
  return std::regex_replace(line, stamp, "");
}

TEST(Entry, AddingFieldsYieldsANewEntryAndLeavesTheOldOneAlone) {
  LogCapture capture(Level::Info);
  // The With calls here return a new Entry each time, so base keeps only sensor, as the last
  // assertion confirms.
  const Entry base = Root().WithField("sensor", "GNSS");
  const Entry antenna = base.WithFields({{"antenna", "GNSS1"}, {"stream", 8006}});
  // Setting a name that is already present replaces its value, so the third line has a single
  // antenna member, GNSS2.
  const Entry replaced = antenna.WithField("antenna", "GNSS2");
  base.Info("base");
  antenna.Info("antenna");
  // WithError adds an "error" member holding the error's text. Warn is named "warning" in JSON.
  replaced.WithError(errors::Error("EOF")).Warn("replaced");
  const auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 3u);
  // Members are sorted by name, so level and message fall between the fields rather than leading
  // the line.
  EXPECT_EQ(WithoutTimestamp(lines[0]), R"({"level":"info","message":"base","sensor":"GNSS"})"
                                        "\n");
  EXPECT_EQ(
      WithoutTimestamp(lines[1]),
      R"({"antenna":"GNSS1","level":"info","message":"antenna","sensor":"GNSS","stream":8006})"
      "\n");
  EXPECT_EQ(WithoutTimestamp(lines[2]),
            R"({"antenna":"GNSS2","error":"EOF","level":"warning","message":"replaced",)"
            R"("sensor":"GNSS","stream":8006})"
            "\n");
  EXPECT_EQ(base.Fields().size(), 1u);
}

TEST(Entry, RecordsBelowTheThresholdAreNotWritten) {
  // The threshold starts at Info, so Trace, Debug, Debugf and the Debug Logf below write nothing.
  LogCapture capture(Level::Info, Format::Json);
  const Entry e = Root();
  e.Trace("trace");
  e.Debug("debug");
  e.Debugf("debug %d", 1);
  e.Info("info");
  e.Warn("warn");
  e.Error("error");
  e.Logf(Level::Debug, "debug %s", "again");
  // SetLevel changes the threshold for later calls through the same entry: Debug now passes while
  // Trace stays below it.
  SetLevel(Level::Debug);
  e.Debug("debug now");
  e.Trace("trace still not");
  // At Error the Warnf call is dropped and only the Errorf line is written.
  SetLevel(Level::Error);
  e.Warnf("warn %s", "not");
  e.Errorf("error %s", "yes");

  std::vector<LevelAndMessage> got;
  for (const auto& line : capture.Lines()) got.push_back(ParseJsonLine(line));
  // Five lines survive, in call order: three from the Info threshold, one after lowering to Debug
  // and one after raising to Error.
  const std::vector<LevelAndMessage> want = {{"info", "info"},
                                             {"warning", "warn"},
                                             {"error", "error"},
                                             {"debug", "debug now"},
                                             {"error", "error yes"}};
  EXPECT_EQ(got, want);
}

TEST(Entry, FormattedCallsUsePrintfNotation) {
  LogCapture capture(Level::Info);
  Root().Infof("failed to PUT %s to IT: %s (%d, %.1f)", "GNSSData", "timeout", 3, 87.26);
  // %5s right-aligns "ab" in five columns ("   ab"), %-3d left-aligns 7 in three ("7  "), and %x
  // writes 255 as ff.
  Root().Logf(Level::Warning, "%5s|%-3d|%x", "ab", 7, 255);
  const auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(ParseJsonLine(lines[0]).message, "failed to PUT GNSSData to IT: timeout (3, 87.3)");
  EXPECT_EQ(ParseJsonLine(lines[1]), (LevelAndMessage{"warning", "   ab|7  |ff"}));
}

TEST(Entry, TextOutputOfALiveRecord) {
  LogCapture capture(Level::Info, Format::Text);
  // The trailing newline is dropped, leaving "Connection lost" at 15 characters, padded with 29
  // spaces to the 44-character column. The separator space and the space before the field follow,
  // hence two spaces. The timestamp pattern allows Z or an offset because the zone of the run is
  // not pinned.
  Root().WithField("antenna", "GNSS1").Warn("Connection lost\n");
  const auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex("\x1b\\[33mWARN\x1b\\[0m\\[\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d"
                           "(Z|[-+]\\d\\d:\\d\\d)\\] Connection lost {29}  "
                           "\x1b\\[33mantenna\x1b\\[0m=GNSS1\n")))
      << lines[0];
}

// A fatal record is written whatever the threshold, and the process goes on: ending it is the
// service's decision.
TEST(Entry, FatalWritesTheRecordWhateverTheThresholdAndReturns) {
  // Even with the threshold at Panic, both Fatal records are written, one from Fatal and one from
  // Log.
  LogCapture capture(Level::Panic, Format::Json);
  Root().WithField("antenna", "GNSS1").Fatal("cannot go on");
  Root().Log(Level::Fatal, "through Log");
  const auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  // The anchored regex checks the whole line, including that @timestamp is the first member.
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex("^\\{\"@timestamp\":\"[^\"]+\",\"antenna\":\"GNSS1\","
                           "\"level\":\"fatal\",\"message\":\"cannot go on\"\\}\n$")))
      << lines[0];
  EXPECT_EQ(ParseJsonLine(lines[1]), (LevelAndMessage{"fatal", "through Log"}));
}

// Towards the journal each line starts with its syslog priority, which the journal takes off;
// the rest of the line is the same as without it, in both formats.
TEST(JournalPriorities, EachLevelHasItsPrefixAndTheLineStaysTheSame) {
  struct Case {
    Level level;
    std::string prefix;
  };
  // Debug and Trace share the same priority prefix.
  const std::vector<Case> cases = {{Level::Fatal, "<2>"},   {Level::Error, "<3>"},
                                   {Level::Warning, "<4>"}, {Level::Info, "<6>"},
                                   {Level::Debug, "<7>"},   {Level::Trace, "<7>"}};
  for (Format f : {Format::Json, Format::Text}) {
    for (const Case& c : cases) {
      // Each case gets a fresh capture at Trace, so every level is written, and a first line
      // without a prefix to compare against.
      LogCapture capture(Level::Trace, f);
      Root().WithField("antenna", "GNSS1").Log(c.level, "state");
      SetJournalPriorities(true);
      Root().WithField("antenna", "GNSS1").Log(c.level, "state");
      // Priorities are switched off again so the global setting does not carry into the next case.
      SetJournalPriorities(false);
      const auto lines = capture.Lines();
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_FALSE(lines[0].starts_with("<")) << lines[0];
      ASSERT_TRUE(lines[1].starts_with(c.prefix)) << lines[1];
      // The timestamps may differ by a second: compare without them.
      EXPECT_EQ(WithoutTimestamp(lines[1].substr(3)).substr(0, 12),
                WithoutTimestamp(lines[0]).substr(0, 12));
      // WithoutTimestamp only removes the JSON timestamp, so only JSON lines can be compared
      // whole.
      if (f == Format::Json) {
        EXPECT_EQ(WithoutTimestamp(lines[1].substr(3)), WithoutTimestamp(lines[0]));
      }
    }
  }
}

// InitLog: the format as given, the threshold from `debug`, and the announcement written in the
// chosen format at info level.
TEST(InitLog, FormatAndThreshold) {
  struct Case {
    Format format;
    bool debug;
    Level level;
    const char* message;
  };
  const Case cases[] = {
      {Format::Text, false, Level::Info, "Logging from info level."},
      {Format::Json, false, Level::Info, "Logging from info level."},
      {Format::Json, true, Level::Debug, "Logging from debug level."},
      {Format::Text, true, Level::Debug, "Logging from debug level."},
  };
  for (const auto& c : cases) {
    // The capture starts in text format at Info. InitLog then switches format and threshold, and
    // its announcement is the single line written.
    LogCapture capture(Level::Info, Format::Text);
    InitLog(c.format, c.debug);
    EXPECT_EQ(GetFormat(), c.format);
    EXPECT_EQ(GetLevel(), c.level);
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    if (c.format == Format::Json) {
      EXPECT_EQ(ParseJsonLine(lines[0]), (LevelAndMessage{"info", c.message}));
    } else {
      EXPECT_TRUE(lines[0].starts_with("\x1b[36mINFO\x1b[0m[")) << lines[0];
      EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
    }
  }
}

}  // namespace
}  // namespace position::logging
