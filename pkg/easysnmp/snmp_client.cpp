#include "pkg/easysnmp/snmp_client.h"

#include "pkg/env/env.h"
#include "pkg/logging/value.h"

namespace easysnmp {
namespace {

constexpr const char* kDefaultTcmsHost = "tcms-im";

}  // namespace

SnmpClient InitStadlerFlirtSnmpClient() {
  SnmpClient client;
  client.Target = env::GetEnvOrDefault("IM_HOST", kDefaultTcmsHost);
  client.Community = env::GetEnvOrDefault("IM_COMMUNITY", "public");
  return client;
}

std::string Describe(const SnmpClient& client) {
  const logging::Value record = logging::Record{{{"Target", client.Target},
                                                 {"Port", client.Port},
                                                 {"Transport", "udp"},
                                                 {"Version", "2c"},
                                                 {"Timeout", client.Timeout},
                                                 {"Retries", client.Retries},
                                                 {"MaxOids", client.maxOids}}};
  return record.TextWithNames();
}

}  // namespace easysnmp
