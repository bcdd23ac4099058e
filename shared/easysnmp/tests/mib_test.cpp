// LoadOidsOf against real MIB module files: the test modules, and folders that lack some of them.
#include "shared/easysnmp/mib.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "shared/easysnmp/easysnmp.h"
#include "testsupport/forkedrun/run_in_child.h"
#include "testsupport/logcapture/log_capture.h"
#include "testsupport/snmpagent/snmp_agent.h"
#include "testsupport/tempdir/temp_dir.h"

namespace position::easysnmp {
namespace {

namespace fs = std::filesystem;

// Symbols are given fully qualified as MODULE::name. Both come from the test module in the agent's
// MIB directory.
const std::string kValid = "STADLER-IM-MIB::im0vstValid";
const std::string kSpeed = "STADLER-IM-MIB::im0vstSpeed";

// A scratch MIB folder holding copies of some of the test modules.
class MibFolder {
 public:
  // Copies each named file from the agent's MIB directory into a fresh temporary folder. copy_file
  // throws if the source is missing or the target already exists, so a misspelt file name fails
  // the test at once.
  explicit MibFolder(const std::vector<std::string>& files) {
    for (const std::string& f : files) {
      fs::copy_file(snmpagent::MibDirectory() + "/" + f, dir_ / f);
    }
  }
  const std::string& Path() const { return dir_.Path(); }

 private:
  tempdir::TempDir dir_{"position-mibs"};
};

TEST(LoadOids, ResolvesInAscendingOidOrderWhateverTheRequestOrder) {
  logcapture::LogCapture log;
  // Speed is requested before valid, yet valid (…1.1) comes first in the result. So LoadOidsOf
  // orders by OID, not by the order of the request.
  auto got = LoadOidsOf({kSpeed, kValid}, snmpagent::MibDirectory());
  ASSERT_TRUE(got) << got.error().Text();
  const std::vector<SymbolOid> want = {{kValid, "1.3.6.1.4.1.99999.1.1"},
                                       {kSpeed, "1.3.6.1.4.1.99999.1.2"}};
  EXPECT_EQ(*got, want);
  // A load that succeeds must not write any "failed to load" line to the log.
  EXPECT_TRUE(log.WithMessagePrefix("failed to load").empty()) << log.Text();
}

TEST(LoadOids, ResolvesModulesOfAnyFileNameAndImportedSymbols) {
  MibFolder folder({"SNMPv2-SMI.txt", "SNMPv2-TC.txt"});
  // The module is copied under a .mib name, so it must be found by the module name inside the
  // file, not by its file name.
  fs::copy_file(snmpagent::MibDirectory() + "/STADLER-IM-MIB.txt",
                folder.Path() + "/STADLER-IM-MIB.mib");
  // SNMPv2-SMI::enterprises checks that symbols of an imported module resolve as well as those of
  // the test module.
  auto got = LoadOidsOf({"SNMPv2-SMI::enterprises", kSpeed}, folder.Path());
  ASSERT_TRUE(got) << got.error().Text();
  const std::vector<SymbolOid> want = {{"SNMPv2-SMI::enterprises", "1.3.6.1.4.1"},
                                       {kSpeed, "1.3.6.1.4.1.99999.1.2"}};
  EXPECT_EQ(*got, want);
}

TEST(LoadOids, MissingSymbolsAreAnError) {
  struct Case {
    std::vector<std::string> symbols;
  };
  // Each case gives the same error: an unknown name among known ones, a name without its module, a
  // lower-case module name, and a module absent from the folder.
  const Case cases[] = {
      {{kValid, "STADLER-IM-MIB::im0vstNothing"}},
      {{"im0vstValid"}},                  // without its module
      {{"stadler-im-mib::im0vstValid"}},  // names compare case-sensitively
      {{"NET-SNMP-MIB::netSnmp"}},        // another module is not loaded
  };
  for (const Case& c : cases) {
    auto got = LoadOidsOf(c.symbols, snmpagent::MibDirectory());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Text(), "not all symbols found");
  }
}

TEST(LoadOids, ModuleWithoutItsImportsFailsToLoad) {
  // Only the test module is copied, without the modules it imports.
  MibFolder folder({"STADLER-IM-MIB.txt"});
  logcapture::LogCapture log;
  auto got = LoadOidsOf({kValid, kSpeed}, folder.Path());
  ASSERT_FALSE(got);
  // The error names the imported symbols that could not be found and the folder that was searched.
  // The same text is then expected exactly once at error level.
  EXPECT_EQ(got.error().Text(),
            "failed to load STADLER-IM-MIB.mib: module STADLER-IM-MIB imports enterprises, "
            "DisplayString from modules that are not in " +
                folder.Path());
  EXPECT_EQ(log.WithMessageAndLevel(got.error().Text(), "error").size(), 1u) << log.Text();
  // The parser's own diagnostics come through the log, not raw on standard error.
  EXPECT_FALSE(log.WithMessagePrefix("Cannot find module (SNMPv2-SMI)").empty()) << log.Text();
}

// A module file that is there but cannot be used is a failure to load it, not a lack of symbols.
TEST(LoadOids, BrokenModuleFailsToLoad) {
  std::ifstream in(snmpagent::MibDirectory() + "/STADLER-IM-MIB.txt");
  // Reads the intact module once; each case below builds its broken variant from this text.
  const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Replaces the first occurrence of from. If from is absent, it records a failure and returns the
  // text unchanged, so that case's own checks fail as well.
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  struct Case {
    std::string title;
    std::string content;
  };
  const Case cases[] = {
      {"cut off inside an object", good.substr(0, good.find("MAX-ACCESS"))},
      {"syntax error", replaced("SYNTAX      DisplayString", "SYNTAX  ))) bogus")},
      {"imported symbol that its module does not define",
       replaced("enterprises FROM", "enterprisez FROM")},
      {"parent that is never defined", replaced("{ enterprises 99999 }", "{ nowhere 99999 }")},
      {"garbage after the header", "STADLER-IM-MIB DEFINITIONS ::= BEGIN\n\x01\x02 !!!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // A fresh folder for each case, with the imported modules present, so only the broken module
    // can cause the failure.
    MibFolder folder({"SNMPv2-SMI.txt", "SNMPv2-TC.txt"});
    std::ofstream(folder.Path() + "/STADLER-IM-MIB.mib") << c.content;
    // In a child process: the parser keeps part of what it read of a broken module unfreed, once
    // per load (the service loads once), which the leak check of this test program would report.
    const std::string outcome = forkedrun::RunInChild([&]() -> std::string {
      logcapture::LogCapture log;
      auto got = LoadOidsOf({kValid, kSpeed}, folder.Path());
      if (got) return "loaded";
      return got.error().Text() + " | error lines: " +
             std::to_string(log.WithMessageAndLevel(got.error().Text(), "error").size());
    });
    // The child returns the error text and the number of error lines that carry it. A load that
    // succeeds returns "loaded", which fails both checks.
    EXPECT_TRUE(outcome.starts_with("failed to load STADLER-IM-MIB.mib: ")) << outcome;
    EXPECT_TRUE(outcome.ends_with(" | error lines: 1")) << outcome;
  }
}

TEST(LoadOids, UnreadableModuleFailsToLoad) {
  MibFolder folder({"SNMPv2-SMI.txt", "SNMPv2-TC.txt", "STADLER-IM-MIB.txt"});
  // The folder stays readable and searchable by everyone, so only the module file's own
  // permissions stop the child from reading it.
  fs::permissions(folder.Path(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
  fs::permissions(folder.Path() + "/STADLER-IM-MIB.txt", fs::perms::none);
  // Root reads any file; permissions apply to the unprivileged user the service runs as.
  const std::string text = forkedrun::RunInChild([&]() -> std::string {
    constexpr uid_t nobody = 65534;
    // Groups are dropped first and the gid is set before the uid. Once the process is no longer
    // root, it can change neither its groups nor its gid.
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
      return "could not become nobody";
    }
    auto got = LoadOidsOf({kValid, kSpeed}, folder.Path());
    return got ? "loaded" : got.error().Text();
  });
  EXPECT_TRUE(text.starts_with("failed to load STADLER-IM-MIB.mib: ")) << text;
}

TEST(LoadOids, MissingModuleOrFolderIsLoggedAndReturned) {
  MibFolder empty({"SNMPv2-SMI.txt", "SNMPv2-TC.txt"});
  // Covers both a folder that lacks the module and a folder that does not exist. Each must be a
  // load failure with an underlying cause attached, logged exactly once.
  const std::string cases[] = {empty.Path(), empty.Path() + "/does-not-exist"};
  for (const std::string& dir : cases) {
    logcapture::LogCapture log;
    auto got = LoadOidsOf({kValid}, dir);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().Text().starts_with("failed to load STADLER-IM-MIB.mib: "))
        << got.error().Text();
    ASSERT_NE(got.error().Cause(), nullptr);
    EXPECT_EQ(log.WithMessageAndLevel(got.error().Text(), "error").size(), 1u) << log.Text();
  }
}

// LoadOidsOf must keep no modules from an earlier call. After a successful load an empty folder
// still fails, and the first folder then loads again.
TEST(LoadOids, AFolderLoadedEarlierLeavesNoTrace) {
  ASSERT_TRUE(LoadOidsOf({kValid}, snmpagent::MibDirectory()));
  MibFolder empty({});
  EXPECT_FALSE(LoadOidsOf({kValid}, empty.Path()));
  EXPECT_TRUE(LoadOidsOf({kValid}, snmpagent::MibDirectory()));
}

TEST(StartSnmpGetLoop, StartUpFailuresReturnAtOnceAndAreLogged) {
  MibFolder empty({});
  struct Case {
    std::vector<std::vector<std::string>> subscriptions;
    std::string mibDirectory;
    std::string wantError;
    std::vector<std::string> wantErrorLines;
  };
  // This is the line LoadOidsOf logs itself. StartSnmpGetLoop adds its own prefix, so the third
  // case expects both lines, in that order.
  const std::string noModule =
      "failed to load STADLER-IM-MIB.mib: cannot find module STADLER-IM-MIB in " + empty.Path();
  // An empty subscription list aborts before any MIB work. A bare symbol among qualified ones
  // fails to resolve. An empty folder fails to load even when the symbols are split over two
  // subscriptions.
  const Case cases[] = {
      {{},
       snmpagent::MibDirectory(),
       "EasySNMP:StartSNMPGetLoop There are no registered symbolSubscriptions, aborting loop",
       {"EasySNMP:StartSNMPGetLoop There are no registered symbolSubscriptions, aborting loop"}},
      {{{kValid, "im0vstSpeed"}},
       snmpagent::MibDirectory(),
       "Failed to load OIDs: not all symbols found",
       {"Failed to load OIDs: not all symbols found"}},
      {{{kValid}, {kSpeed}},
       empty.Path(),
       "Failed to load OIDs: " + noModule,
       {noModule, "Failed to load OIDs: " + noModule}},
  };
  for (const Case& c : cases) {
    logcapture::LogCapture log;
    EasySnmp easy;
    int calls = 0;
    for (const auto& symbols : c.subscriptions) {
      // calls counts callbacks across all subscriptions. It must stay zero, because start-up fails
      // before any GET is sent.
      easy.SubscribeToSymbols(symbols, [&](const std::vector<Value>&) { ++calls; });
    }
    SnmpClient client;
    client.target = "127.0.0.1";
    // A default stop token and a 1 ms pause: the loop has to return from its start-up checks on
    // its own, not be stopped.
    auto result =
        easy.StartSnmpGetLoop(client, std::chrono::milliseconds(10),
                              LoopOptions{c.mibDirectory, std::chrono::milliseconds(1), {}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Text(), c.wantError);
    std::vector<std::string> errorLines;
    // Only error-level lines are kept, in order, so the exact list and its order can be compared.
    for (const auto& l : log.Records()) {
      if (l.Level() == "error") errorLines.push_back(l.Message());
    }
    EXPECT_EQ(errorLines, c.wantErrorLines);
    EXPECT_EQ(calls, 0);
  }
}

}  // namespace
}  // namespace position::easysnmp
