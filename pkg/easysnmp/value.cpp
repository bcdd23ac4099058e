/*
 * Turns SNMP values into log records. Each value becomes a record of named fields with its type as
 * an integer, and a batch becomes a list of such records in input order.
 */
#include "pkg/easysnmp/value.h"

namespace easysnmp {

logging::Value ToLogValue(const Value& value) {
  return logging::Record{{{"Symbol", value.Symbol},
                          {"OID", value.OID},
                          {"Type", static_cast<int>(value.Type)},
                          {"StringValue", value.StringValue},
                          {"NumberValue", value.NumberValue}}};
}

logging::Value ToLogValue(const std::vector<Value>& values) {
  logging::List list;
  list.items.reserve(values.size());
  for (const Value& v : values) list.items.push_back(ToLogValue(v));
  return list;
}

}  // namespace easysnmp
