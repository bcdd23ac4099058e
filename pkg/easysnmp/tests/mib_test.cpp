// loadOIDs against real MIB module files: the test modules, and folders that lack some of them.
#include "pkg/easysnmp/mib.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "pkg/easysnmp/easysnmp.h"
#include "testsupport/capturedlog/captured_log.h"
#include "testsupport/snmpagent/snmp_agent.h"

namespace easysnmp {
namespace {

namespace fs = std::filesystem;

// Both symbols are in the test module, where kValid resolves to ...1.1 and kSpeed to ...1.2. That
// order is why the expected results below list kValid first.
const std::string kValid = "STADLER-IM-MIB::im0vstValid";
const std::string kSpeed = "STADLER-IM-MIB::im0vstSpeed";

// A scratch MIB folder holding copies of some of the test modules.
class MIBFolder {
 public:
  // Makes a fresh, uniquely named folder under the system temp directory, because mkdtemp replaces
  // the XXXXXX. It then copies the named files into it from the test MIB folder; an empty list
  // gives an empty folder.
  explicit MIBFolder(const std::vector<std::string>& files) {
    std::string pattern = (fs::temp_directory_path() / "position-mibs-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    for (const std::string& f : files) {
      fs::copy_file(snmpagent::MIBDirectory() + "/" + f, dir_ + "/" + f);
    }
  }
  // Removes the folder with everything in it, including any files a test copied in after
  // construction.
  ~MIBFolder() { fs::remove_all(dir_); }
  const std::string& Path() const { return dir_; }

 private:
  std::string dir_;
};

TEST(LoadOIDs, ResolvesInAscendingOIDOrderWhateverTheRequestOrder) {
  capturedlog::CapturedLog log;
  // The request asks for speed before valid, yet the result must come back in ascending OID order.
  // No "failed to load" line may be logged when the folder is complete.
  auto got = loadOIDs({kSpeed, kValid}, snmpagent::MIBDirectory());
  ASSERT_TRUE(got) << got.error().Text();
  const std::vector<SymbolOID> want = {{kValid, "1.3.6.1.4.1.99999.1.1"},
                                       {kSpeed, "1.3.6.1.4.1.99999.1.2"}};
  EXPECT_EQ(*got, want);
  EXPECT_TRUE(log.WithMessage("failed to load", true).empty()) << log.Text();
}

TEST(LoadOIDs, ResolvesModulesOfAnyFileNameAndImportedSymbols) {
  // Only the two base modules keep their usual names. The test module is copied under a .mib name,
  // so it must resolve without the file name matching the module name. SNMPv2-SMI::enterprises is
  // an imported symbol and must resolve as well.
  MIBFolder folder({"SNMPv2-SMI.txt", "SNMPv2-TC.txt"});
  fs::copy_file(snmpagent::MIBDirectory() + "/STADLER-IM-MIB.txt",
                folder.Path() + "/STADLER-IM-MIB.mib");
  auto got = loadOIDs({"SNMPv2-SMI::enterprises", kSpeed}, folder.Path());
  ASSERT_TRUE(got) << got.error().Text();
  const std::vector<SymbolOID> want = {{"SNMPv2-SMI::enterprises", "1.3.6.1.4.1"},
                                       {kSpeed, "1.3.6.1.4.1.99999.1.2"}};
  EXPECT_EQ(*got, want);
}

TEST(LoadOIDs, MissingSymbolsAreAnError) {
  struct Case {
    std::vector<std::string> symbols;
  };
  // Each case holds at least one symbol that cannot be resolved. A single such symbol fails the
  // whole call with the same text instead of giving a partial result.
  const Case cases[] = {
      {{kValid, "STADLER-IM-MIB::im0vstNothing"}},
      {{"im0vstValid"}},                  // without its module
      {{"stadler-im-mib::im0vstValid"}},  // names compare case-sensitively
      {{"NET-SNMP-MIB::netSnmp"}},        // another module is not loaded
  };
  for (const Case& c : cases) {
    auto got = loadOIDs(c.symbols, snmpagent::MIBDirectory());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Text(), "not all symbols found");
  }
}

TEST(LoadOIDs, ModuleWithoutItsImportsResolvesNothing) {
  // This folder holds only the test module, without the SNMPv2-SMI and SNMPv2-TC modules it
  // imports, so none of its symbols resolve.
  MIBFolder folder({"STADLER-IM-MIB.txt"});
  capturedlog::CapturedLog log;
  auto got = loadOIDs({kValid, kSpeed}, folder.Path());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "not all symbols found");
  // The parser's own diagnostics come through the log, not raw on standard error.
  EXPECT_FALSE(log.WithMessage("Cannot find module (SNMPv2-SMI)", true).empty()) << log.Text();
}

TEST(LoadOIDs, MissingModuleOrFolderIsLoggedAndReturned) {
  // Despite its name, this folder holds the base modules. The first case lacks only the test
  // module, and the second points at a folder that does not exist.
  MIBFolder empty({"SNMPv2-SMI.txt", "SNMPv2-TC.txt"});
  const std::string cases[] = {empty.Path(), empty.Path() + "/does-not-exist"};
  for (const std::string& dir : cases) {
    capturedlog::CapturedLog log;
    auto got = loadOIDs({kValid}, dir);
    ASSERT_FALSE(got);
    // Both cases must give the same prefix naming the module file. The underlying error must be
    // kept as the cause and logged exactly once at error level.
    EXPECT_TRUE(got.error().Text().starts_with("failed to load STADLER-IM-MIB.mib: "))
        << got.error().Text();
    ASSERT_NE(got.error().Cause(), nullptr);
    EXPECT_EQ(log.WithMessageAndLevel(got.error().Text(), "error").size(), 1u) << log.Text();
  }
}

// Loads from the full folder, fails from an empty one, then loads from the full folder again.
// Modules resolved by an earlier call must not carry over into a later call that uses another
// folder.
TEST(LoadOIDs, AFolderLoadedEarlierLeavesNoTrace) {
  ASSERT_TRUE(loadOIDs({kValid}, snmpagent::MIBDirectory()));
  MIBFolder empty({});
  EXPECT_FALSE(loadOIDs({kValid}, empty.Path()));
  EXPECT_TRUE(loadOIDs({kValid}, snmpagent::MIBDirectory()));
}

TEST(StartSNMPGetLoop, StartUpFailuresReturnAtOnceAndAreLogged) {
  MIBFolder empty({});
  struct Case {
    std::vector<std::vector<std::string>> subscriptions;
    std::string mibDirectory;
    std::string wantError;
    std::vector<std::string> wantErrorLines;
  };
  // The expected text for the folder without the test module. The MIB loader logs it once, and the
  // loop logs it again wrapped in its own prefix.
  const std::string noModule =
      "failed to load STADLER-IM-MIB.mib: cannot find module STADLER-IM-MIB in " + empty.Path();
  // There are three start-up failures: no subscriptions at all, a subscription with a symbol that
  // lacks its module prefix, and a folder that lacks the test module.
  const Case cases[] = {
      {{},
       snmpagent::MIBDirectory(),
       "EasySNMP:StartSNMPGetLoop There are no registered symbolSubscriptions, aborting loop",
       {"EasySNMP:StartSNMPGetLoop There are no registered symbolSubscriptions, aborting loop"}},
      {{{kValid, "im0vstSpeed"}},
       snmpagent::MIBDirectory(),
       "Failed to load OIDs: not all symbols found",
       {"Failed to load OIDs: not all symbols found"}},
      {{{kValid}, {kSpeed}},
       empty.Path(),
       "Failed to load OIDs: " + noModule,
       {noModule, "Failed to load OIDs: " + noModule}},
  };
  for (const Case& c : cases) {
    capturedlog::CapturedLog log;
    EasySNMP easy;
    int calls = 0;
    for (const auto& symbols : c.subscriptions) {
      // Each callback only counts its calls, so the check below shows that no value was ever
      // delivered when start-up fails.
      easy.SubscribeToSymbols(symbols, [&](const std::vector<Value>&) { ++calls; });
    }
    SNMPClient client;
    client.Target = "127.0.0.1";
    auto result =
        easy.StartSNMPGetLoop(client, std::chrono::milliseconds(10),
                              LoopOptions{c.mibDirectory, std::chrono::milliseconds(1), {}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Text(), c.wantError);
    std::vector<std::string> errorLines;
    for (const auto& l : log.Lines()) {
      if (l.level == "error") errorLines.push_back(l.message);
    }
    // The error lines are compared as a whole list, so a missing, extra or repeated error log
    // fails the case. The no-module case expects exactly two lines: the loader's and the loop's.
    EXPECT_EQ(errorLines, c.wantErrorLines);
    EXPECT_EQ(calls, 0);
  }
}

}  // namespace
}  // namespace easysnmp
