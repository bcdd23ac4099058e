/*
 * Checks the two helpers that turn a printf-style message into an error and log it at error level.
 * LogError returns a new error with no cause. WrapAndLogError passes success through without
 * writing; on failure it puts the formatted context before the cause's text and keeps the cause
 * and its kind reachable. Captured JSON lines are compared exactly once WithoutTimestamp has
 * removed the only member that varies.
 */
#include "shared/logging/log_error.h"

#include <gtest/gtest.h>

#include <regex>

#include "testsupport/logcapture/log_capture.h"

namespace position::logging {
namespace {

using logcapture::LogCapture;

// The "@timestamp" member sorts before every member whose name starts with a letter, so a comma
// follows it, and the pattern removes that comma with it.
std::string WithoutTimestamp(const std::string& line) {
  return std::regex_replace(line, std::regex(R"("@timestamp":"[^"]*",)"), "");
}

TEST(LogError, ReturnsTheFormattedErrorAndLogsItWithoutFields) {
  LogCapture capture(Level::Info);
  const errors::Error err = LogError("no antenna %s for unit %d", "GNSS3", 17);
  EXPECT_EQ(err.Text(), "no antenna GNSS3 for unit 17");
  EXPECT_EQ(err.Cause(), nullptr);
  const auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(WithoutTimestamp(lines[0]),
            R"({"level":"error","message":"no antenna GNSS3 for unit 17"})"
            "\n");
}

TEST(WrapAndLogError, SuccessGivesSuccessAndWritesNothing) {
  LogCapture capture(Level::Info);
  EXPECT_TRUE(WrapAndLogError(errors::Result<void>(), "dial %s", "x").has_value());
  EXPECT_TRUE(capture.Lines().empty());
}

TEST(WrapAndLogError, WrapsKeepsTheCauseReachableAndLogs) {
  LogCapture capture(Level::Info);
  const errors::Error cause("refused", errors::Kind::kConnectionLost, "x:8006");
  const auto err = WrapAndLogError(cause, "dial %s", "x");
  ASSERT_FALSE(err.has_value());
  // The wrapped text is the context, a colon and a space, then the cause's text: "dial x" and
  // "refused" give "dial x: refused".
  EXPECT_EQ(err.error().Text(), "dial x: refused");
  ASSERT_NE(err.error().Cause(), nullptr);
  EXPECT_EQ(err.error().Cause()->Text(), "refused");
  ASSERT_NE(err.error().Find(errors::Kind::kConnectionLost), nullptr);
  EXPECT_EQ(err.error().Find(errors::Kind::kConnectionLost)->Detail(), "x:8006");
  const auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(WithoutTimestamp(lines[0]), R"({"level":"error","message":"dial x: refused"})"
                                        "\n");
}

}  // namespace
}  // namespace position::logging
