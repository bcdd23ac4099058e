// The settings of the SNMP v2c client that polls an agent: where it is, how it is asked and how
// long each request may take.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace position::easysnmp {

struct SnmpClient {
  std::string target;  // host name or address of the agent
  std::uint16_t port = 161;
  std::string community = "public";        // the read community: a password, never logged
  std::chrono::milliseconds timeout{950};  // of the first attempt; each retry doubles it
  int retries = 1;
  std::size_t maxOids = 60;  // most object identifiers in one GET
};

// The settings as a record with field names, for the log; the community is left out.
std::string Describe(const SnmpClient& client);

}  // namespace position::easysnmp
