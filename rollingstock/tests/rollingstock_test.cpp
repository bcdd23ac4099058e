/*
 * Checks the rolling-stock getters against the environment. Values come back exactly as set or
 * upper-cased, and an unset WEX2 gives "NO". An unset number or type ends the process with status
 * 1 and one fatal line, in text or JSON form.
 */
#include "rollingstock/rollingstock.h"

#include <gtest/gtest.h>

#include "pkg/logging/logger.h"
#include "testsupport/scopedenv/scoped_env.h"

namespace rollingstock {
namespace {

TEST(GetRollingStockNumber, ReturnsTheValueExactlyAsSet) {
  // The empty and space-padded values show that the number is neither trimmed nor checked.
  for (const char* value : {"", "94 85 0 523 001-1", "rsu-17", " 42 "}) {
    ScopedEnv set("VESK_RSU_NR", value);
    EXPECT_EQ(GetRollingStockNumber(), value);
  }
}

TEST(GetRollingStockRsuType, ReturnsTheValueInUpperCase) {
  struct Case {
    const char* value;
    const char* want;
  };
  // The empty case shows that an empty type is accepted; only an unset variable is fatal.
  const Case cases[] = {{"flirt_3", "FLIRT_3"}, {"FLIRT", "FLIRT"}, {"Kiss", "KISS"}, {"", ""}};
  for (const auto& c : cases) {
    ScopedEnv set("VESK_RSU_TYPE", c.value);
    EXPECT_EQ(GetRollingStockRsuType(), c.want);
  }
}

TEST(GetRollingStockWex2Type, UpperCaseWhenSetAndNoWhenNot) {
  {
    ScopedEnv unset("VESK_RSU_WEX2", std::nullopt);
    EXPECT_EQ(GetRollingStockWex2Type(), "NO");
  }
  struct Case {
    const char* value;
    const char* want;
  };
  // An empty value stays empty rather than becoming "NO", and surrounding spaces are kept.
  const Case cases[] = {{"no", "NO"}, {"", ""}, {"yes", "YES"}, {" wex2 ", " WEX2 "}};
  for (const auto& c : cases) {
    ScopedEnv set("VESK_RSU_WEX2", c.value);
    EXPECT_EQ(GetRollingStockWex2Type(), c.want);
  }
}

// The fatal line in the text form: red FATA, the timestamp, the message padded to 44 columns.
TEST(RollingStockDeathTest, MissingNumberIsFatalWithStatus1) {
  // The threadsafe style runs the child by re-running the test binary rather than forking the
  // current state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedEnv unset("VESK_RSU_NR", std::nullopt);
  // The message is 22 characters, so 22 spaces pad it to 44 columns; one more space comes before
  // the newline.
  EXPECT_EXIT(GetRollingStockNumber(), testing::ExitedWithCode(1),
              "^\x1b\\[31mFATA\x1b\\[0m\\[[-0-9T:+Z]+\\] No VESK_RSU_NR defined {22} \n$");
}

TEST(RollingStockDeathTest, MissingTypeIsFatalWithStatus1) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedEnv unset("VESK_RSU_TYPE", std::nullopt);
  // Here the message is 24 characters, so 20 spaces reach 44 columns.
  EXPECT_EXIT(GetRollingStockRsuType(), testing::ExitedWithCode(1),
              "^\x1b\\[31mFATA\x1b\\[0m\\[[-0-9T:+Z]+\\] no VESK_RSU_TYPE defined {20} \n$");
}

TEST(RollingStockDeathTest, FatalLineInJson) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedEnv unset("VESK_RSU_TYPE", std::nullopt);
  // SetFormat runs inside the death statement, so only the child switches to JSON and the parent's
  // format is left alone.
  EXPECT_EXIT(
      {
        logging::SetFormat(logging::Format::Json);
        GetRollingStockRsuType();
      },
      testing::ExitedWithCode(1),
      "^\\{\"@timestamp\":\"[-0-9T:+Z]+\",\"level\":\"fatal\","
      "\"message\":\"no VESK_RSU_TYPE defined\"\\}\n$");
}

}  // namespace
}  // namespace rollingstock
