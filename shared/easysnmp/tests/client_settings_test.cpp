/*
 * Pins the default client and loop settings the service runs with. It also checks that Describe
 * gives the settings as one record of named fields in a fixed order and leaves out the community.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "shared/easysnmp/easysnmp.h"
#include "shared/easysnmp/snmp_client.h"

namespace position::easysnmp {
namespace {

// The TCMS agent's settings that no environment variable changes.
TEST(SnmpClient, TheDefaultsTheServiceRunsWith) {
  const SnmpClient client;
  EXPECT_EQ(client.port, 161);
  EXPECT_EQ(client.community, "public");
  EXPECT_EQ(client.timeout, std::chrono::milliseconds(950));
  EXPECT_EQ(client.retries, 1);
  EXPECT_EQ(client.maxOids, 60u);
}

TEST(Describe, ShowsTheSettingsButNeverTheCommunity) {
  SnmpClient client;
  client.target = "tcms";
  client.community = "very-secret-community";
  const std::string text = Describe(client);
  EXPECT_EQ(text,
            "{Target:tcms Port:161 Transport:udp Version:2c Timeout:950ms Retries:1 MaxOids:60}");
  // Searching the whole text for the community value catches a leak under any field name, not only
  // under a field called Community.
  EXPECT_EQ(text.find("very-secret-community"), std::string::npos);
}

TEST(LoopOptions, TheDefaultsTheServiceRunsWith) {
  const LoopOptions options;
  // A default-built LoopOptions must pause ten seconds after a failure and read modules from the
  // system MIB folder.
  EXPECT_EQ(options.pauseAfterFailure, std::chrono::seconds(10));
  EXPECT_EQ(options.mibDirectory, "/usr/share/snmp/mibs");
}

}  // namespace
}  // namespace position::easysnmp
