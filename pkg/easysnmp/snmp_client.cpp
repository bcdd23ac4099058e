#include "pkg/easysnmp/snmp_client.h"

#include <cstdlib>

#include "pkg/stringutil/sprintf.h"

namespace easysnmp {
namespace {

constexpr const char* kDefaultTCMSHost = "tcms-im";

// The variable's value when it is set, the empty text included.
std::string envOrDefault(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

}  // namespace

SNMPClient InitStadlerFlirtSNMPClient() {
  SNMPClient client;
  client.Target = envOrDefault("IM_HOST", kDefaultTCMSHost);
  client.Community = envOrDefault("IM_COMMUNITY", "public");
  return client;
}

std::string Describe(const SNMPClient& client) {
  return stringutil::Sprintf(
      "{Target:%s Port:%u Transport:udp Version:2c Timeout:%lldms Retries:%d MaxOids:%zu}",
      client.Target.c_str(), static_cast<unsigned>(client.Port),
      static_cast<long long>(client.Timeout.count()), client.Retries, client.MaxOids);
}

}  // namespace easysnmp
