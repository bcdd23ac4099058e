/*
 * Tests the environment setting readers: a set but empty text beats the default, the six boolean
 * words are accepted, any other word takes the fatal path, durations are parsed with their errors,
 * and the variant flag is read. Variables are set or unset through ScopedEnv for each block or
 * case. The death tests run the fatal call in a child and match its whole standard error output.
 */
#include "pkg/env/env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "testsupport/scopedenv/scoped_env.h"

namespace env {
namespace {

constexpr const char* kVar = "POSITION_TEST_SETTING";

TEST(GetEnvOrDefault, SetValueWinsEvenWhenEmpty) {
  {
    ScopedEnv unset(kVar, std::nullopt);
    EXPECT_EQ(GetEnvOrDefault(kVar, "fallback"), "fallback");
  }
  {
    ScopedEnv empty(kVar, "");
    EXPECT_EQ(GetEnvOrDefault(kVar, "fallback"), "");
  }
  {
    ScopedEnv set(kVar, " ccu.local ");
    EXPECT_EQ(GetEnvOrDefault(kVar, "fallback"), " ccu.local ");
  }
}

TEST(GetEnvOrDefaultBool, AcceptsTheSixWordsInAnyCaseWithBlanks) {
  struct Case {
    const char* value;
    bool want;
  };
  const Case cases[] = {
      {"YES", true},    {"yes", true},    {"Yes", true},      {"TRUE", true},
      {"true", true},   {" true ", true}, {"\ttRuE\n", true}, {"1", true},
      {" 1", true},     {"NO", false},    {"no", false},      {"False", false},
      {"FALSE", false}, {"0", false},     {"\r\n0\t", false}, {"  nO  ", false},
  };
  for (const auto& c : cases) {
    ScopedEnv set(kVar, c.value);
    // The default is the opposite of the wanted value, so a result that ignored the variable would
    // fail.
    EXPECT_EQ(GetEnvOrDefaultBool(kVar, !c.want), c.want) << '"' << c.value << '"';
  }
}

TEST(GetEnvOrDefaultBool, UnsetGivesTheDefault) {
  ScopedEnv unset(kVar, std::nullopt);
  EXPECT_TRUE(GetEnvOrDefaultBool(kVar, true));
  EXPECT_FALSE(GetEnvOrDefaultBool(kVar, false));
}

// Writes a marker to standard error, so the death test can see that and when the clean-up ran.
void Marker(const char* text) {
  // Writes straight to the descriptor, the same way the fatal message is written, so the markers
  // and the message appear in the order they ran.
  [[maybe_unused]] auto n = ::write(STDERR_FILENO, text, strlen(text));
}

// The clean-ups run newest first, then the exact message, then exit status 2; nothing else is
// written (in particular no log record).
TEST(GetEnvOrDefaultBoolDeathTest, WrongWordRunsCleanUpsWritesMessageAndExitsWith2) {
  // The threadsafe style starts the child by re-running the test binary instead of forking the
  // current process with its threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The list includes the empty text and blanks only, which fail to parse instead of falling back
  // to the default. It also includes words that merely start like a valid word.
  const char* const badWords[] = {"On", "", "   ", "2", "y", "yes please", "TRUE1"};
  for (const char* bad : badWords) {
    for (bool defaultValue : {false, true}) {
      ScopedEnv set(kVar, bad);
      // The clean-up registered second must print first. The anchored pattern rejects any other
      // output, so the "returned" marker must never appear.
      EXPECT_EXIT(
          {
            AddExitCleanup([] { Marker("stop chain monitoring\n"); });
            AddExitCleanup([] { Marker("second clean-up\n"); });
            GetEnvOrDefaultBool(kVar, defaultValue);
            Marker("returned\n");
          },
          testing::ExitedWithCode(2),
          "^second clean-up\nstop chain monitoring\n"
          "Found wrong value for POSITION_TEST_SETTING\\. Expected YES, NO, TRUE, FALSE\n$")
          << '"' << bad << '"';
    }
  }
}

TEST(GetEnvOrDefaultBoolDeathTest, WithoutCleanUpsOnlyTheMessageIsWritten) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // No clean-ups are registered in this child, so only the message is written.
  ScopedEnv set("DISABLE_CCUCLIENT", "On");
  EXPECT_EXIT(GetEnvOrDefaultBool("DISABLE_CCUCLIENT", false), testing::ExitedWithCode(2),
              "^Found wrong value for DISABLE_CCUCLIENT\\. Expected YES, NO, TRUE, FALSE\n$");
}

TEST(GetEnvDuration, UnsetValidAndInvalid) {
  {
    ScopedEnv unset(kVar, std::nullopt);
    const auto d = GetEnvDuration(kVar);
    ASSERT_TRUE(d.has_value());
    EXPECT_FALSE(d->has_value());
  }
  {
    ScopedEnv set(kVar, "90s");
    const auto d = GetEnvDuration(kVar);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(*d, std::optional(std::chrono::nanoseconds{std::chrono::seconds{90}}));
  }
  {
    // A number without a unit is rejected, and the error quotes the text.
    ScopedEnv set(kVar, "90");
    const auto d = GetEnvDuration(kVar);
    ASSERT_FALSE(d.has_value());
    EXPECT_EQ(d.error().Text(), R"(invalid duration "90": missing unit)");
  }
  {
    // A set but empty variable is an error, not "no duration"; only an unset variable gives the
    // empty optional.
    ScopedEnv set(kVar, "");
    const auto d = GetEnvDuration(kVar);
    ASSERT_FALSE(d.has_value());
    EXPECT_EQ(d.error().Text(), R"(invalid duration "")");
  }
}

TEST(IsWex2, TrueUnlessTheUpperCasedFlagIsExactlyNo) {
  {
    ScopedEnv unset("VESK_RSU_WEX2", std::nullopt);
    EXPECT_FALSE(IsWex2());
  }
  struct Case {
    const char* value;
    bool want;
  };
  // Only a text that upper-cases to exactly NO gives false. The empty text, a leading blank, 0 and
  // any other word all give true.
  const Case cases[] = {{"NO", false}, {"no", false}, {"No", false}, {"", true},
                        {" no", true}, {"YES", true}, {"0", true},   {"WEX2", true}};
  for (const auto& c : cases) {
    ScopedEnv set("VESK_RSU_WEX2", c.value);
    EXPECT_EQ(IsWex2(), c.want) << '"' << c.value << '"';
  }
}

}  // namespace
}  // namespace env
