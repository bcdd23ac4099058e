// What one polling cycle yields: the value of one object as the agent returned it, and the
// resolved object identifier of a subscribed symbol.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/logging/value.h"

namespace position::easysnmp {

// 0: a type this package does not read (NoSuchInstance, Counter32, ...); 1: OCTET STRING; 2:
// INTEGER.
enum class ValueType : int { Unsupported = 0, String = 1, Integer = 2 };

struct Value {
  std::string symbol;  // the subscribed symbol whose OID matched; empty if none did
  std::string oid;     // as the agent returned it, with a leading "."
  ValueType type = ValueType::Unsupported;
  std::string stringValue;
  std::int64_t numberValue = 0;

  bool operator==(const Value&) const = default;
};

// A full symbol name ("MODULE::symbol") and its object identifier in dotted decimal, no leading
// dot.
struct SymbolOid {
  std::string symbol;
  std::string oid;

  bool operator==(const SymbolOid&) const = default;
};

// The log forms: a value as the record {Symbol OID Type StringValue NumberValue}, a list as [..].
logging::Value ToLogValue(const Value& value);
logging::Value ToLogValue(const std::vector<Value>& values);

}  // namespace position::easysnmp
