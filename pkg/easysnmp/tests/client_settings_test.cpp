/*
 * Pins the settings the service starts with: the target and community from the environment with
 * their fall-backs, the fixed port, time-out, retries and OID batch size, the text Describe
 * produces, and the loop option defaults. Each case sets or unsets both variables with ScopedEnv
 * objects that live only in the loop body.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "pkg/easysnmp/easysnmp.h"
#include "pkg/easysnmp/snmp_client.h"
#include "testsupport/scopedenv/scoped_env.h"

namespace easysnmp {
namespace {

TEST(InitStadlerFlirtSnmpClient, TargetAndCommunityFromTheEnvironment) {
  struct Case {
    std::optional<std::string> host;
    std::optional<std::string> community;
    std::string wantTarget;
    std::string wantCommunity;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "tcms-im", "public"},
      {"10.1.2.3", "s3cret", "10.1.2.3", "s3cret"},
      {"", "", "", ""},  // set but empty: no fall-back to the defaults
  };
  for (const Case& c : cases) {
    ScopedEnv host("IM_HOST", c.host);
    ScopedEnv community("IM_COMMUNITY", c.community);
    const SnmpClient client = InitStadlerFlirtSnmpClient();
    EXPECT_EQ(client.target, c.wantTarget);
    EXPECT_EQ(client.community, c.wantCommunity);
    // The remaining fields do not come from the environment, so every case expects the same struct
    // defaults: port 161, 950 ms, 1 retry and 60 OIDs.
    EXPECT_EQ(client.port, 161);
    EXPECT_EQ(client.timeout, std::chrono::milliseconds(950));
    EXPECT_EQ(client.retries, 1);
    EXPECT_EQ(client.maxOids, 60u);
  }
}

TEST(Describe, ShowsTheSettingsButNeverTheCommunity) {
  SnmpClient client;
  client.target = "tcms";
  client.community = "very-secret-community";
  const std::string text = Describe(client);
  EXPECT_EQ(text,
            "{Target:tcms Port:161 Transport:udp Version:2c Timeout:950ms Retries:1 MaxOids:60}");
  // This checks again that the community text appears nowhere in the output, whatever the layout
  // of the rest.
  EXPECT_EQ(text.find("very-secret-community"), std::string::npos);
}

TEST(LoopOptions, TheDefaultsTheServiceRunsWith) {
  const LoopOptions options;
  // These are the values a default-constructed LoopOptions carries: a 10 s pause after a failure
  // and the system MIB folder.
  EXPECT_EQ(options.pauseAfterFailure, std::chrono::seconds(10));
  EXPECT_EQ(options.mibDirectory, "/usr/share/snmp/mibs");
}

}  // namespace
}  // namespace easysnmp
