// The environment file is read as systemd reads EnvironmentFile=: each case is a file text and the
// assignments systemd makes of it.
#include "service/position-check/env_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "service/settings/environment.h"
#include "testsupport/tempdir/temp_dir.h"

namespace position::poscheck {
namespace {

using Assignments = std::vector<std::pair<std::string, std::string>>;

struct Case {
  const char* what;
  std::string text;
  Assignments want;
  std::vector<int> ignored = {};
  int unclosedQuoteLine = 0;
  std::string unclosedQuoteKey = {};
};

TEST(EnvFile, ReadsAssignmentsAsSystemdDoes) {
  const std::vector<Case> cases = {
      {"plain", "A=1\nB=two words\n", {{"A", "1"}, {"B", "two words"}}},
      {"comments and blank lines", "# c\n  ; also\n\n\t\nA=1\n", {{"A", "1"}}},
      {"blanks around key and value", "  A  =  x y  \n", {{"A", "x y"}}},
      {"a hash inside a value is text", "A=x # not a comment\n", {{"A", "x # not a comment"}}},
      {"double quotes keep blanks", "A=\"  x  \"\n", {{"A", "  x  "}}},
      {"double-quote escapes",
       R"(A="a\"b\\c\$d\`e\nf")"
       "\n",
       {{"A", R"(a"b\c$d`e\nf)"}}},
      {"single quotes are literal",
       R"(A='a\"b $x')"
       "\n",
       {{"A", R"(a\"b $x)"}}},
      {"quotes span lines", "A='one\ntwo'\nB=3\n", {{"A", "one\ntwo"}, {"B", "3"}}},
      {"backslash continues an unquoted line",
       "A=one \\\ntwo\nB=3\n",
       {{"A", "one two"}, {"B", "3"}}},
      {"backslash continues a double-quoted line", "A=\"one\\\ntwo\"\n", {{"A", "onetwo"}}},
      {"unquoted backslash takes the next character", "A=a\\ b\\\\c\n", {{"A", "a b\\c"}}},
      {"escaped trailing blank is kept", "A=a\\ \n", {{"A", "a "}}},
      {"quoted then unquoted text joins", "A=\"x y\"z\n", {{"A", "x yz"}}},
      {"empty value", "A=\nB=\"\"\n", {{"A", ""}, {"B", ""}}},
      {"no final line break", "A=1", {{"A", "1"}}},
      {"CRLF line ends", "A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
      {"later assignment wins by order", "A=1\nA=2\n", {{"A", "1"}, {"A", "2"}}},
      {"lines without = and bad keys are ignored",
       "JUNK\n1A=x\nA-B=y\nC=ok\n",
       {{"C", "ok"}},
       {1, 2, 3}},
      {"unterminated quote takes the rest", "A=\"open\nB=2\n", {{"A", "open\nB=2\n"}}, {}, 1, "A"},
      {"unterminated single quote after closed ones, the line of its opening",
       "A='x'\nB=\"y\"\n\nC=one 'two\nD=3\n",
       {{"A", "x"}, {"B", "y"}, {"C", "one two\nD=3\n"}},
       {},
       4,
       "C"},
      {"a quote opened on a continued line",
       "A=one \\\n'two\nB=3",
       {{"A", "one two\nB=3"}},
       {},
       2,
       "A"},
  };
  for (const Case& c : cases) {
    const EnvFile got = ParseEnvFile(c.text);
    EXPECT_EQ(got.assignments, c.want) << c.what;
    EXPECT_EQ(got.ignoredLines, c.ignored) << c.what;
    EXPECT_EQ(got.unclosedQuoteLine, c.unclosedQuoteLine) << c.what;
    EXPECT_EQ(got.unclosedQuoteKey, c.unclosedQuoteKey) << c.what;
  }
}

// What systemd passes over in silence is said, with the file and line: a line it ignores, and a
// quote never closed, which takes the settings after it into one value.
TEST(EnvFile, WarnsOfIgnoredLinesAndAQuoteNeverClosed) {
  const std::string path = "/etc/default/position";
  EXPECT_EQ(EnvFileWarnings(path, ParseEnvFile("A=1\n# fine\nB='2'\n")),
            std::vector<std::string>{});
  EXPECT_EQ(EnvFileWarnings(path, ParseEnvFile("JUNK\nA=1\nNOTE=\"it's\nVESK_RSU_NR=4711\n")),
            (std::vector<std::string>{
                "/etc/default/position:1: ignored, not a KEY=VALUE assignment",
                "/etc/default/position:3: the quote is never closed: NOTE takes the rest of the "
                "file"}));
}

// What the file may be: a settings file up to 1 MiB is applied over the environment; a larger one,
// or a FIFO (which a plain read would wait on for ever), is refused with the reason, before
// anything is set.
TEST(EnvFile, ApplyReadsOnlyARegularFileOfAtMostOneMebibyte) {
  tempdir::TempDir dir;
  const std::string setting = "POSITION_ENV_FILE_TEST=set\n";
  // A file of exactly 1 MiB: one long comment line, then the setting.
  std::string full = "#";
  full.append(kMaxEnvFileBytes - setting.size() - 2, '-');
  full += '\n';
  full += setting;
  ASSERT_EQ(full.size(), kMaxEnvFileBytes);

  dir.Write("full", full);
  settings::Environment environment{{"POSITION_ENV_FILE_TEST", "before"}, {"OTHER", "kept"}};
  const auto applied = ApplyEnvFile(dir / "full", environment);
  ASSERT_TRUE(applied.has_value()) << applied.error().Text();
  EXPECT_EQ(environment.Get("POSITION_ENV_FILE_TEST"), "set");
  EXPECT_EQ(environment.Get("OTHER"), "kept");

  dir.Write("over", full + "#");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Refusal {
    std::string path;
    std::string error;
  };
  for (const Refusal& c : std::vector<Refusal>{
           {dir / "over", "cannot read " + (dir / "over") + ": larger than 1 MiB"},
           {dir / "fifo", "cannot read " + (dir / "fifo") + ": not a regular file"},
           {dir / "missing", "cannot read " + (dir / "missing") + ": no such file or directory"},
           {dir.Path(), "cannot read " + dir.Path() + ": is a directory"},
       }) {
    settings::Environment untouched{{"OTHER", "kept"}};
    const auto refused = ApplyEnvFile(c.path, untouched);
    ASSERT_FALSE(refused.has_value()) << c.path;
    EXPECT_EQ(refused.error().Text(), c.error);
    EXPECT_EQ(untouched.Get("POSITION_ENV_FILE_TEST"), std::nullopt);
    EXPECT_EQ(untouched.Get("OTHER"), "kept");
  }
}

}  // namespace
}  // namespace position::poscheck
