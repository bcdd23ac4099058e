// Antenna selection from masterdata files in a temporary directory, with fake control units.
#include "source/ccutcpclient/ccu_clients.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/fakeccu/fake_ccu.h"
#include "testsupport/logcapture/log_capture.h"
#include "testsupport/masterdatafiles/masterdata_files.h"

namespace position::ccutcpclient {
namespace {

using namespace std::chrono_literals;
using logcapture::LogCapture;

// A masterdata directory whose rolling-stock item file lists GPS items of unit 4711.
class Masterdata {
 public:
  // Each item number becomes one GPS item of unit 4711, plus one antenna of unit 9999. An empty
  // list therefore still writes a file, but one with no record for 4711.
  explicit Masterdata(const std::vector<std::string>& itemNumbers) : folder_(Items(itemNumbers)) {}
  // The trailing slash matches the form of the default folder and lets a test append a
  // subdirectory name directly, as the missing-directory case does.
  std::string Dir() const { return folder_.Path() + "/"; }

 private:
  static std::vector<masterdatafiles::Item> Items(const std::vector<std::string>& itemNumbers) {
    std::vector<masterdatafiles::Item> items;
    for (const std::string& n : itemNumbers) {
      // These field values reappear verbatim in the debug line checked by OnlySecondAntenna, where
      // item number 2 shows as Antenna:GNSS2.
      items.push_back({.rsu = "4711",
                       .type = "GPS",
                       .number = n,
                       .accuracyMoving = "0.5",
                       .accuracyStill = "0.25",
                       .x = "1",
                       .y = "2"});
    }
    // Another unit's antenna never counts.
    items.push_back(masterdatafiles::Antenna("9999", "1"));
    return items;
  }
  masterdatafiles::Folder folder_;
};

// What Start saw: how many reader threads were started, and whether each fake accepted a
// connection.
struct Outcome {
  std::size_t clients = 0;
  bool gnss1Connected = false;
  bool gnss2Connected = false;
};

class AntennaSelection : public ::testing::Test {
 protected:
  // Each fixture run starts two fake control units, each on a port of its own; the clients reach
  // them on the loopback address.
  void SetUp() override {
    for (auto* ccu : {&gnss1_, &gnss2_}) {
      auto started = fakeccu::FakeCcu::Start();
      ASSERT_TRUE(started);
      *ccu = std::move(*started);
    }
    options_.host = "127.0.0.1";
    options_.gnss1Port = gnss1_->Port();
    options_.gnss2Port = gnss2_->Port();
    options_.reader.readTimeout = 5s;
    // A 50 ms pause instead of the 1 s default lets a client retry many times within the 10 s wait
    // in Start.
    options_.reader.reconnectPause = 50ms;
  }

  // Starts the clients, waits for connections on the two fakes (long where one is expected,
  // briefly where none is), then stops the clients.
  Outcome Start(const std::string& masterdataDir, bool expect1, bool expect2) {
    options_.masterdataDir = masterdataDir;
    // The jthreads are destroyed when Start returns, which requests stop and joins them, so the
    // accept waits below run while the clients are alive.
    std::vector<std::jthread> clients = StartCcuClients("4711", queue_, options_);
    Outcome out;
    out.clients = clients.size();
    out.gnss1Connected = gnss1_->WaitAccepted(1, expect1 ? 10s : 100ms);
    out.gnss2Connected = gnss2_->WaitAccepted(1, expect2 ? 10s : 100ms);
    return out;
  }

  std::string Starting(int antenna, std::uint16_t port, const std::string& host = "127.0.0.1") {
    return std::string("Starting GNSS") + std::to_string(antenna) +
           " antenna CCU client for host [" + host + ":" + std::to_string(port) + "].";
  }

  // Capturing from trace level on keeps the debug lines that the tests search for.
  logcapture::LogCapture logs_{logging::Level::Trace};
  std::unique_ptr<fakeccu::FakeCcu> gnss1_, gnss2_;
  GnssStream queue_{20};
  CcuClientOptions options_;
};

// The warning logged when no GPS record names the unit, whether the file lacks one or the folder
// is missing.
const char* kNoRecords =
    "No GPS masterdata records found for RSU 4711. Enabling GNSS1 and GNSS2 antenna clients.";

TEST_F(AntennaSelection, BothAntennasListed) {
  Masterdata md({"1", "2"});
  const Outcome out = Start(md.Dir(), true, true);
  EXPECT_EQ(out.clients, 2u);
  EXPECT_TRUE(out.gnss1Connected);
  EXPECT_TRUE(out.gnss2Connected);
  const auto records = logs_.Records();
  // Scanning all records keeps the last index of each start line; both lines must be found, and
  // GNSS1's must come first.
  int first = -1, second = -1;
  for (int i = 0; i < static_cast<int>(records.size()); ++i) {
    if (records[i].Message() == Starting(1, gnss1_->Port())) first = i;
    if (records[i].Message() == Starting(2, gnss2_->Port())) second = i;
  }
  ASSERT_GE(first, 0);
  ASSERT_GT(second, first);  // GNSS1 first
  EXPECT_EQ(records[first].Level(), "info");
  EXPECT_FALSE(records[first].Has("antenna"));  // the process-wide logger without fields
  EXPECT_EQ(logs_.Count(kNoRecords), 0);
  const auto found = logs_.Records();
  bool listed = false;
  for (const auto& r : found) {
    const std::string m = r.Message();
    // Calling rfind with position 0 tests for the prefix only, so the check holds whatever the
    // order of the records.
    if (m.rfind("Found GPS masterdata records for RSU 4711: [{", 0) == 0) {
      listed = true;
      EXPECT_EQ(r.Level(), "debug");
      EXPECT_NE(m.find("Antenna:GNSS1"), std::string::npos) << m;
      EXPECT_NE(m.find("Antenna:GNSS2"), std::string::npos) << m;
    }
  }
  EXPECT_TRUE(listed);
}

TEST_F(AntennaSelection, OnlySecondAntenna) {
  Masterdata md({"2"});
  const Outcome out = Start(md.Dir(), false, true);
  // With only item 2 listed, one client starts, for GNSS2, and the GNSS1 fake sees no connection
  // within 100 ms.
  EXPECT_EQ(out.clients, 1u);
  EXPECT_FALSE(out.gnss1Connected);
  EXPECT_TRUE(out.gnss2Connected);
  EXPECT_EQ(logs_.Count(Starting(2, gnss2_->Port())), 1);
  EXPECT_EQ(logs_.Count(kNoRecords), 0);
  EXPECT_EQ(logs_.Count("Found GPS masterdata records for RSU 4711: [{XMLName:{Space: "
                        "Local:RollingStockTypeItem} RSU:4711 Type:GPS Antenna:GNSS2 "
                        "AccuracyMoving:0.5 AccuracyStill:0.25 CoordinateX:1 CoordinateY:2}]"),
            1);
  // The client is named after its antenna.
  bool named = false;
  // Any record carrying the field antenna=GNSS2 is enough.
  for (const auto& r : logs_.Records()) named |= r.Get("antenna") == "GNSS2";
  EXPECT_TRUE(named);
}

TEST_F(AntennaSelection, OnlyAnUnknownAntenna) {
  // A record for the unit exists, so the fallback to both antennas does not apply; yet item 3
  // names neither antenna, and no client starts.
  Masterdata md({"3"});
  const Outcome out = Start(md.Dir(), false, false);
  EXPECT_EQ(out.clients, 0u);
  EXPECT_FALSE(out.gnss1Connected);
  EXPECT_FALSE(out.gnss2Connected);
  EXPECT_EQ(logs_.Count(kNoRecords), 0);
}

TEST_F(AntennaSelection, NoRecordsMeansBothAntennas) {
  for (const bool directoryExists : {true, false}) {
    SCOPED_TRACE(directoryExists ? "no record for the unit" : "no masterdata directory");
    // SetUp is called again by hand so each pass gets two fresh fakes. The log capture spans both
    // passes, which is why the last warning is the one checked.
    SetUp();
    Masterdata md({});
    const Outcome out = Start(directoryExists ? md.Dir() : md.Dir() + "missing/", true, true);
    EXPECT_EQ(out.clients, 2u);
    EXPECT_TRUE(out.gnss1Connected);
    EXPECT_TRUE(out.gnss2Connected);
    const auto warnings = logs_.WithMessage(kNoRecords);
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.back().Level(), "warning");
  }
}

TEST_F(AntennaSelection, EmptyHostIsTheLocalSystem) {
  // An empty host reaches the resolver as the local system, and the start line shows it as
  // [:port].
  options_.host = "";
  Masterdata md({"1", "2"});
  const Outcome out = Start(md.Dir(), true, true);
  EXPECT_EQ(logs_.Count(Starting(1, gnss1_->Port(), "")), 1);
  EXPECT_EQ(logs_.Count(Starting(2, gnss2_->Port(), "")), 1);
  EXPECT_TRUE(out.gnss1Connected);
  EXPECT_TRUE(out.gnss2Connected);
}

// The defaults the service runs with: the CCU's ports of the two antennas, the masterdata folder,
// and the reader's timings.
TEST(Defaults, PortsFolderAndReaderTimings) {
  const CcuClientOptions options;
  EXPECT_EQ(options.gnss1Port, 8006);
  EXPECT_EQ(options.gnss2Port, 8007);
  EXPECT_EQ(options.masterdataDir, "/opt/share/masterdata/");
  EXPECT_EQ(options.reader.readTimeout, 5s);
  EXPECT_EQ(options.reader.reconnectPause, 1s);
  EXPECT_EQ(options.reader.breakerInterval, 60s);
  EXPECT_FALSE(options.reader.now);
}

}  // namespace
}  // namespace position::ccutcpclient
