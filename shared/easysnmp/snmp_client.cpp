/*
 * Turns the client settings into one log line of named fields: target, port, the fixed transport
 * and version, timeout, retries and the OID limit. The community is never put into the record, so
 * it cannot reach the log.
 */
#include "shared/easysnmp/snmp_client.h"

#include "shared/logging/value.h"

namespace position::easysnmp {
std::string Describe(const SnmpClient& client) {
  const logging::Value record = logging::Record{{{"Target", client.target},
                                                 {"Port", client.port},
                                                 {"Transport", "udp"},
                                                 {"Version", "2c"},
                                                 {"Timeout", client.timeout},
                                                 {"Retries", client.retries},
                                                 {"MaxOids", client.maxOids}}};
  // With the defaults and target "tcms" this gives {Target:tcms Port:161 Transport:udp Version:2c
  // Timeout:950ms Retries:1 MaxOids:60}.
  return record.TextWithNames();
}

}  // namespace position::easysnmp
