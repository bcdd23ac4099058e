// The de-duplicator's cadence, its group rules and its list limit.
#include "shared/logging/deduplicator.h"

#include <gtest/gtest.h>

#include <map>

#include "shared/logging/tests/level_and_message.h"
#include "testsupport/logcapture/log_capture.h"

namespace position::logging {
namespace {

using logcapture::LogCapture;
using testsupport::LevelAndMessage;
using testsupport::ParseJsonLine;

// Each spec gives a group, then the level of the first occurrence, then the level of periodic
// repeats; "fail" logs at error first and at warning on the periodic counts.
const DupliSpec kFail{"fail", Level::Error, Level::Warning};
const DupliSpec kSuccess{"success", Level::Info, Level::Info};
const DupliSpec kUngrouped{"", Level::Info, Level::Debug};

// Reduces captured JSON lines to level-and-message pairs, so expectations ignore timestamps and
// fields. The second overload reads the line of each record.
std::vector<LevelAndMessage> Parsed(const std::vector<std::string>& lines) {
  std::vector<LevelAndMessage> out;
  for (const auto& line : lines) out.push_back(ParseJsonLine(line));
  return out;
}
std::vector<LevelAndMessage> Parsed(const std::vector<logcapture::Record>& records) {
  std::vector<LevelAndMessage> out;
  for (const auto& r : records) out.push_back(ParseJsonLine(r.line));
  return out;
}

// The messages the de-duplicator holds, in snapshot order, which these tests expect to be newest
// first.
std::vector<std::string> Messages(const LogDeduplicator& dedup) {
  std::vector<std::string> out;
  for (const auto& rec : dedup.Snapshot()) out.push_back(rec.msg);
  return out;
}

// A blank goes only between two neighbours that are both non-strings: "a" and 1 join directly, 1
// and 2 get a blank, and so do the two errors and the error before true.
TEST(Sprint, BlankOnlyBetweenTwoNeighboursThatAreNotText) {
  EXPECT_EQ(Sprint({"GetType failed"}), "GetType failed");
  EXPECT_EQ(Sprint({"a", 1, 2, "b", errors::Error("e1"), errors::Error("e2"), true}),
            "a1 2be1 e2 true");
  EXPECT_EQ(Sprint({"read ", "failed: ", errors::Error("EOF")}), "read failed: EOF");
  EXPECT_EQ(Sprint({1.5, List{{1, 2}}, Record{{{"A", "x"}}}}), "1.5 [1 2] {x}");
  EXPECT_EQ(Sprint({}), "");
}

// What each occurrence of one recurring message writes, by its repeat count (the first occurrence
// has count 0). Levels: first error, repeats warning; the threshold is debug.
TEST(LogDeduplicator, CadenceOfOneRecurringMessage) {
  // The debug threshold lets the per-call debug lines between the periodic warnings be captured as
  // well.
  LogCapture capture(Level::Debug, Format::Json);
  LogDeduplicator dedup;
  // Counts not listed must each give exactly one line, which the else branch checks by size only.
  // Count 1 is the only repeat that writes nothing.
  const std::map<int, std::vector<LevelAndMessage>> want = {
      {0, {{"error", "GetType failed"}}},
      {1, {}},
      {2, {{"debug", "(repeated 2x) [GetType failed]"}}},
      {3, {{"debug", "(repeated 3x) [GetType failed]"}}},
      {4, {{"debug", "(repeated 4x) [GetType failed]"}}},
      {5, {{"warning", "(repeated 5x) [GetType failed]"}}},
      {6, {{"debug", "(repeated 6x) [GetType failed]"}}},
      {24, {{"debug", "(repeated 24x) [GetType failed]"}}},
      {25, {{"warning", "(repeated 25x) [GetType failed]"}}},
      {26, {{"debug", "(repeated 26x) [GetType failed]"}}},
      {50, {{"debug", "(repeated 50x) [GetType failed]"}}},
      {124, {{"debug", "(repeated 124x) [GetType failed]"}}},
      {125, {{"warning", "(repeated 125x) [GetType failed]"}}},
      {250, {{"debug", "(repeated 250x) [GetType failed]"}}},
      {625, {{"warning", "(repeated 625x) [GetType failed]"}}},
      {626, {{"debug", "(repeated 626x) [GetType failed]"}}},
  };
  // Take is used so that each iteration compares only the lines of its own call.
  for (int count = 0; count <= 626; ++count) {
    dedup.Log(Root(), kFail, "GetType failed");
    const auto got = Parsed(capture.Take());
    if (auto it = want.find(count); it != want.end()) {
      EXPECT_EQ(got, it->second) << "count " << count;
    } else {
      EXPECT_EQ(got.size(), 1u) << "count " << count;
    }
  }
  const auto recs = dedup.Snapshot();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].repeatCount, 626);
  // Each periodic count is five times the previous one: 5, 25, 125, 625, then 3125 as the next
  // trigger after 626.
  EXPECT_EQ(recs[0].repeatLogTrigger, 3125);
  EXPECT_EQ(recs[0].repeatGroup, "fail");
}

// At the info threshold only the first occurrence and the 5th, 25th... repeats show.
TEST(LogDeduplicator, AtInfoThresholdOnlyFirstAndPeriodicRepeatsShow) {
  LogCapture capture(Level::Info, Format::Json);
  LogDeduplicator dedup;
  // The first line keeps the text as the parts join, with no blank between the string and the
  // error. The repeat lines show the message in brackets with a blank.
  for (int i = 0; i < 30; ++i) dedup.Log(Root(), kFail, "failed to read:", errors::Error("EOF"));
  const std::vector<LevelAndMessage> want = {
      {"error", "failed to read:EOF"},
      {"warning", "(repeated 5x) [failed to read: EOF]"},
      {"warning", "(repeated 25x) [failed to read: EOF]"},
  };
  EXPECT_EQ(Parsed(capture.Lines()), want);
}

TEST(LogDeduplicator, LevelsComeFromTheSpecOfEachCall) {
  LogCapture capture(Level::Debug, Format::Json);
  LogDeduplicator dedup;
  dedup.Log(Root(), kSuccess, "Resumed delivery of GNSSData to IT");
  // Six calls make counts 0 to 5. Count 1 writes nothing, so five lines remain, and both the first
  // and the fifth repeat use the info level of kSuccess.
  for (int i = 0; i < 5; ++i) dedup.Log(Root(), kSuccess, "Resumed delivery of GNSSData to IT");
  const auto got = Parsed(capture.Lines());
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got.front(), (LevelAndMessage{"info", "Resumed delivery of GNSSData to IT"}));
  EXPECT_EQ(got.back(),
            (LevelAndMessage{"info", "(repeated 5x) [Resumed delivery of GNSSData to IT]"}));
}

TEST(LogDeduplicator, MessagesThatDifferOnlyInTheirFieldsAreTheSame) {
  LogCapture capture(Level::Info, Format::Json);
  LogDeduplicator dedup;
  dedup.Log(Root().WithField("antenna", "GNSS1"), kFail, "Connection lost");
  dedup.Log(Root().WithField("antenna", "GNSS2").WithField("x", 1), kFail, "Connection lost");
  // Matching goes by the joined text alone. This call's parts join to "Connection lost", so it
  // counts as a repeat of the first call and the record keeps the "fail" group. At the info
  // threshold these repeats write nothing.
  dedup.Log(Root(), kSuccess, "Connection", " lost");  // same text, other group and levels
  EXPECT_EQ(capture.Lines().size(), 1u);
  ASSERT_EQ(dedup.Snapshot().size(), 1u);
  EXPECT_EQ(dedup.Snapshot()[0].repeatCount, 2);
  EXPECT_EQ(dedup.Snapshot()[0].repeatGroup, "fail");
}

TEST(LogDeduplicator, RecordsOfTheFirstLineCarryTheEntrysFields) {
  LogCapture capture(Level::Info, Format::Json);
  LogDeduplicator dedup;
  // The first line is written through the entry passed in, so its fields appear in the JSON.
  dedup.Log(Root().WithField("itURL", "http://it:8080/v1/gnssdata"), kFail, "failed to PUT");
  const auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"("itURL":"http://it:8080/v1/gnssdata")"), std::string::npos);
}

// One call in a group sequence: the spec, the message, and the level it is logged at ("" for
// nothing logged).
struct Step {
  DupliSpec spec;
  std::string message;
  std::string level;
};

TEST(LogDeduplicator, GroupRules) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // An empty level means the step must write nothing at the info threshold. In the first case, A
  // logs at error and the second A is repeat count 1, which is silent. B in "success" then logs at
  // info and forgets the "fail" entry, so the last A is new and logs at error again.
  const Case cases[] = {
      {"a success forgets the failures, so the next failure is new again",
       {{kFail, "A", "error"}, {kFail, "A", ""}, {kSuccess, "B", "info"}, {kFail, "A", "error"}}},
      {"the first success after failures is logged afresh",
       {{kSuccess, "B", "info"},
        {kSuccess, "B", ""},
        {kFail, "A", "error"},
        {kSuccess, "B", "info"}}},
      {"messages of one group never forget each other",
       {{kFail, "A", "error"}, {kFail, "B", "error"}, {kFail, "C", "error"}, {kFail, "A", ""}}},
      {"remembered messages of the empty group survive a new grouped message",
       {{kUngrouped, "X", "info"},
        {kFail, "A", "error"},
        {kSuccess, "B", "info"},
        {kUngrouped, "X", ""}}},
      {"a new message of the empty group forgets every grouped message",
       {{kFail, "A", "error"},
        {kSuccess, "B", "info"},
        {kUngrouped, "X", "info"},
        {kFail, "A", "error"}}},
      {"a repeat keeps the group of the first occurrence",
       {{kFail, "A", "error"},
        {kSuccess, "A", ""},
        {kSuccess, "B", "info"},
        {kFail, "A", "error"}}},
      {"a repeat does not forget anything",
       {{kFail, "A", "error"},
        {kSuccess, "B", "info"},
        {kSuccess, "B", ""},
        {kFail, "A", "error"},
        {kFail, "A", ""}}},
  };
  for (const auto& c : cases) {
    // A fresh capture and de-duplicator for each case keep the cases independent.
    LogCapture capture(Level::Info, Format::Json);
    LogDeduplicator dedup;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      dedup.Log(Root(), step.spec, step.message);
      const auto got = Parsed(capture.Take());
      if (step.level.empty()) {
        EXPECT_TRUE(got.empty()) << c.name << ", step " << i;
      } else {
        ASSERT_EQ(got.size(), 1u) << c.name << ", step " << i;
        EXPECT_EQ(got[0], (LevelAndMessage{step.level, step.message})) << c.name << ", step " << i;
      }
    }
  }
}

TEST(LogDeduplicator, NewestFirstAndAMatchKeepsTheOrder) {
  LogCapture capture(Level::Info);
  LogDeduplicator dedup;
  // The second A is a match, and the list stays C, B, A: a match does not move its entry to the
  // front.
  for (const char* m : {"A", "B", "C", "A"}) dedup.Log(Root(), kFail, m);
  EXPECT_EQ(Messages(dedup), (std::vector<std::string>{"C", "B", "A"}));
}

// With 11 entries recorded, a new message keeps the first 10 whatever their groups; the group rule
// only applies again once the list is short enough.
TEST(LogDeduplicator, ElevenEntriesKeepTheNewestTenWhateverTheirGroups) {
  LogCapture capture(Level::Info);
  LogDeduplicator dedup;
  // Six ungrouped and five "fail" messages make 11 entries, one past ten.
  for (const char* m : {"E1", "E2", "E3", "E4", "E5", "E6"}) dedup.Log(Root(), kUngrouped, m);
  for (const char* m : {"F1", "F2", "F3", "F4", "F5"}) dedup.Log(Root(), kFail, m);
  ASSERT_EQ(Messages(dedup), (std::vector<std::string>{"F5", "F4", "F3", "F2", "F1", "E6", "E5",
                                                       "E4", "E3", "E2", "E1"}));

  dedup.Log(Root(), kSuccess, "S1");  // the group rule would forget F1 to F5
  // At 11 entries the new message goes to the front and only the oldest, E1, is dropped, so the
  // list stays at 11.
  EXPECT_EQ(Messages(dedup), (std::vector<std::string>{"S1", "F5", "F4", "F3", "F2", "F1", "E6",
                                                       "E5", "E4", "E3", "E2"}));
  dedup.Log(Root(), kSuccess, "S2");
  EXPECT_EQ(Messages(dedup), (std::vector<std::string>{"S2", "S1", "F5", "F4", "F3", "F2", "F1",
                                                       "E6", "E5", "E4", "E3"}));

  // Back at 11 with a "fail" message: still the first ten, the success messages included.
  dedup.Log(Root(), kFail, "F6");
  EXPECT_EQ(Messages(dedup), (std::vector<std::string>{"F6", "S2", "S1", "F5", "F4", "F3", "F2",
                                                       "F1", "E6", "E5", "E4"}));

  // The forgotten E1 is new again.
  capture.Take();
  // With 11 entries, E1 joins at the front and only the oldest entry goes. The empty group's rule
  // of forgetting every grouped message does not apply here.
  dedup.Log(Root(), kUngrouped, "E1");
  EXPECT_EQ(Parsed(capture.Take()), (std::vector<LevelAndMessage>{{"info", "E1"}}));
  EXPECT_EQ(dedup.Snapshot().size(), 11u);
}

TEST(LogDeduplicator, TenEntriesStillFollowTheGroupRule) {
  LogCapture capture(Level::Info);
  LogDeduplicator dedup;
  for (const char* m : {"E1", "E2", "E3", "E4", "E5"}) dedup.Log(Root(), kUngrouped, m);
  for (const char* m : {"F1", "F2", "F3", "F4", "F5"}) dedup.Log(Root(), kFail, m);
  ASSERT_EQ(dedup.Snapshot().size(), 10u);
  // At 10 entries the group rule applies: the success S1 forgets F1 to F5 and keeps the ungrouped
  // entries, leaving six.
  dedup.Log(Root(), kSuccess, "S1");
  EXPECT_EQ(Messages(dedup), (std::vector<std::string>{"S1", "E5", "E4", "E3", "E2", "E1"}));
}

}  // namespace
}  // namespace position::logging
