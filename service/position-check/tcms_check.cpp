// TCMS (FLIRT units): the MIB module and the two speed symbols resolved from the MIB folder, and
// one GET of their values from the agent at IM_HOST.
#include "service/position-check/checks.h"
#include "shared/easysnmp/get_loop.h"
#include "shared/easysnmp/mib.h"
#include "shared/easysnmp/session.h"
#include "shared/easysnmp/snmp_client.h"
#include "source/flirttcmsclient/speed_text.h"

namespace position::poscheck {

TcmsOutcome CheckTcms(const Identity& identity, const Places& places,
                      const easysnmp::SnmpClient& client, std::stop_token stop) {
  if (identity.tcmsDisabled) {
    return {Skipped("tcms", "DISABLE_FLIRTTCMSCLIENT is set: no speed is read"), std::nullopt};
  }
  if (identity.type.empty()) {
    const std::string reason =
        "the unit type is not known (see settings): only FLIRT units read the speed";
    return {Skipped("tcms", reason), std::nullopt};
  }
  if (identity.type.rfind("FLIRT", 0) != 0) {
    return {Skipped("tcms", "type " + identity.type + " is not a FLIRT: no speed is read"),
            std::nullopt};
  }
  const std::string valid = std::string(easysnmp::kMibModule) + "::im0vstValid";
  const std::string speed = std::string(easysnmp::kMibModule) + "::im0vstSpeed";
  auto oids = easysnmp::LoadOidsOf({valid, speed}, places.mibDir);
  if (!oids) {
    return {
        Failed("tcms", std::string("cannot resolve ") + easysnmp::kMibModule + " symbols in " +
                           places.mibDir + " (" + oids.error().Text() + "): install the MIB files")
            .With("mibFolder", places.mibDir),
        std::nullopt};
  }
  const std::string agent = client.target + ":" + std::to_string(client.port);
  auto fail = [&](std::string reason) {
    return TcmsOutcome{Failed("tcms", std::move(reason)).With("agent", agent), std::nullopt};
  };
  auto session = easysnmp::Session::Connect(client);
  if (!session) return fail("cannot open SNMP to " + agent + " (" + session.error().Text() + ")");
  std::vector<std::string> instances;
  for (const auto& o : *oids) instances.push_back(o.oid + ".0");
  auto response = session->Get(instances, stop);
  if (!response) {
    return fail("no answer from the SNMP agent at " + agent + " (" + response.error().Text() +
                "): check IM_HOST and IM_COMMUNITY");
  }
  if (response->ErrorStatus() != 0) {
    return fail("the agent at " + agent + " answered with error status " +
                std::to_string(response->ErrorStatus()));
  }
  std::optional<std::int64_t> validValue;
  std::optional<std::string> speedText;
  for (const auto* v : response->Variables()) {
    const easysnmp::Value value = easysnmp::ParseValue(*v);
    const std::string oid = value.oid.starts_with(".") ? value.oid.substr(1) : value.oid;
    for (const auto& o : *oids) {
      if (oid != o.oid + ".0") continue;
      if (o.symbol == valid && value.type == easysnmp::ValueType::Integer) {
        validValue = value.numberValue;
      }
      if (o.symbol == speed && value.type == easysnmp::ValueType::String) {
        speedText = value.stringValue;
      }
    }
  }
  if (!validValue || !speedText) {
    return fail("the agent at " + agent + " has no value for " +
                (validValue ? "im0vstSpeed" : "im0vstValid") + ": check the TCMS configuration");
  }
  TcmsOutcome out;
  const std::string values =
      "im0vstValid=" + std::to_string(*validValue) + ", im0vstSpeed=" + *speedText;
  auto parsed = flirttcmsclient::ParseSpeed(*speedText);
  if (!parsed) {
    out.row = Failed("tcms", values + " from " + agent + ": the speed is not a number");
  } else if (*validValue != 1) {
    out.row = Warning("tcms", values + " from " + agent + ": the TCMS marks the speed invalid");
  } else {
    out.row = Ok("tcms", values + " from " + agent);
    out.speed = *parsed;
  }
  out.row.With("agent", agent).With("valid", std::to_string(*validValue)).With("speed", *speedText);
  return out;
}

}  // namespace position::poscheck
