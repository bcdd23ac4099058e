/*
 * Builds the SNMP client the service polls with and renders its settings for logs.
 * InitStadlerFlirtSnmpClient takes the target and community from IM_HOST and IM_COMMUNITY and
 * keeps the struct's own defaults for the rest. Describe turns the connection settings into a
 * record text of named fields that leaves the community out.
 */
#include "pkg/easysnmp/snmp_client.h"

#include "pkg/env/env.h"
#include "pkg/logging/value.h"

namespace easysnmp {
namespace {

constexpr const char* kDefaultTcmsHost = "tcms-im";

}  // namespace

SnmpClient InitStadlerFlirtSnmpClient() {
  SnmpClient client;
  // A set but empty IM_HOST gives an empty target; only an unset variable falls back to "tcms-im".
  client.target = env::GetEnvOrDefault("IM_HOST", kDefaultTcmsHost);
  client.community = env::GetEnvOrDefault("IM_COMMUNITY", "public");
  return client;
}

std::string Describe(const SnmpClient& client) {
  // Transport and version are fixed texts here, not read from the client. The community is not
  // part of the record, so the text can be logged without it.
  const logging::Value record = logging::Record{{{"Target", client.target},
                                                 {"Port", client.port},
                                                 {"Transport", "udp"},
                                                 {"Version", "2c"},
                                                 {"Timeout", client.timeout},
                                                 {"Retries", client.retries},
                                                 {"MaxOids", client.maxOids}}};
  return record.TextWithNames();
}

}  // namespace easysnmp
