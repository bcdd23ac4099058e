/*
 * Turns Values into log values. A single Value becomes a record of its five fields, with the type
 * as its integer code. A vector becomes a list of those records in the same order.
 */
#include "shared/easysnmp/value.h"

namespace position::easysnmp {

logging::Value ToLogValue(const Value& value) {
  return logging::Record{{{"Symbol", value.symbol},
                          {"OID", value.oid},
                          {"Type", static_cast<int>(value.type)},
                          {"StringValue", value.stringValue},
                          {"NumberValue", value.numberValue}}};
}

logging::Value ToLogValue(const std::vector<Value>& values) {
  logging::List list;
  list.items.reserve(values.size());
  for (const Value& v : values) list.items.push_back(ToLogValue(v));
  return list;
}

}  // namespace position::easysnmp
