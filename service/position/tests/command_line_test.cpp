/*
 * Checks ParseCommandLine against a table of argument lists, each giving the expected outcome
 * kind, the -p value and the exact error text, and checks the usage text Usage builds from a
 * program name. The -p value is compared only for outcomes that are not Error.
 */
#include "service/position/command_line.h"

#include <gtest/gtest.h>

namespace position::cmdposition {
namespace {

using Kind = ParseOutcome::Kind;

// One row: the arguments without the program name, the expected kind, the -p value and the error
// text, which is empty unless the kind is Error.
struct Case {
  std::vector<std::string> args;
  Kind kind;
  bool paas;
  std::string error;
};

TEST(ParseCommandLine, Table) {
  // Flags end at the first plain argument, at "-" or at "--". Each flag is handled in order, so
  // "-p --version -x" stops at the version flag, while "-x --version" fails at -x before --version
  // is reached.
  const Case cases[] = {
      {{}, Kind::Run, false, ""},
      {{"-p"}, Kind::Run, true, ""},
      {{"--p"}, Kind::Run, true, ""},
      {{"-p=true"}, Kind::Run, true, ""},
      {{"-p=false"}, Kind::Run, false, ""},
      {{"-p=0"}, Kind::Run, false, ""},
      {{"-p=T"}, Kind::Run, true, ""},
      {{"-p=False"}, Kind::Run, false, ""},
      {{"-p", "-p=false"}, Kind::Run, false, ""},
      // A boolean option takes no separate value: "false" is the first plain argument.
      {{"-p", "false"}, Kind::Run, true, ""},
      {{"extra", "-x"}, Kind::Run, false, ""},
      {{"--", "-x"}, Kind::Run, false, ""},
      {{"-", "-x"}, Kind::Run, false, ""},
      {{"-p", "--", "-h"}, Kind::Run, true, ""},
      {{"-h"}, Kind::Help, false, ""},
      {{"-help"}, Kind::Help, false, ""},
      {{"--help"}, Kind::Help, false, ""},
      {{"-p", "-h"}, Kind::Help, true, ""},
      {{"-version"}, Kind::Version, false, ""},
      {{"--version"}, Kind::Version, false, ""},
      {{"-p", "--version", "-x"}, Kind::Version, true, ""},
      {{"--", "--version"}, Kind::Run, false, ""},
      {{"-x", "--version"}, Kind::Error, false, "flag provided but not defined: -x"},
      {{"--versions"}, Kind::Error, false, "flag provided but not defined: -versions"},
      {{"-v"}, Kind::Error, false, "flag provided but not defined: -v"},
      {{"-x"}, Kind::Error, false, "flag provided but not defined: -x"},
      {{"-paas"}, Kind::Error, false, "flag provided but not defined: -paas"},
      {{"-P"}, Kind::Error, false, "flag provided but not defined: -P"},
      {{"-p=maybe"}, Kind::Error, false, "invalid boolean value \"maybe\" for -p: parse error"},
      {{"-p="}, Kind::Error, false, "invalid boolean value \"\" for -p: parse error"},
      {{"-p=yes"}, Kind::Error, false, "invalid boolean value \"yes\" for -p: parse error"},
      {{"---p"}, Kind::Error, false, "bad flag syntax: ---p"},
      {{"-=x"}, Kind::Error, false, "bad flag syntax: -=x"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    // The trace joins the arguments with spaces, so a failing row names its list. The empty list
    // shows as an empty trace.
    SCOPED_TRACE(joined);
    const ParseOutcome out = ParseCommandLine(c.args);
    EXPECT_EQ(out.kind, c.kind);
    // For Error rows the false in the paas column is not checked.
    if (c.kind != Kind::Error) {
      EXPECT_EQ(out.commandLine.paas, c.paas);
    }
    // The error is compared on every row, so Run, Help and Version must leave it empty.
    EXPECT_EQ(out.error, c.error);
  }
}

// The usage has one line per option, each a two-space indent, the flag, a tab and its help text.
TEST(Usage, NamesTheProgramAndTheOptions) {
  EXPECT_EQ(Usage("/usr/bin/position"),
            "Usage of /usr/bin/position:\n  -p\tIndicate we are running in PaaS\n"
            "  -version\tPrint the package version and the build date, and exit\n");
}

}  // namespace
}  // namespace position::cmdposition
