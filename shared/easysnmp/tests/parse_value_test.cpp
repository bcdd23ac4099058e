// ParseValue over variable bindings built with net-snmp itself, as a response would carry them.
#include <gtest/gtest.h>

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
// clang-format on

#include <memory>

#include "shared/easysnmp/get_loop.h"
#include "testsupport/logcapture/log_capture.h"

namespace position::easysnmp {
namespace {

// Frees each binding with net-snmp's own snmp_free_varbind when its Vars is destroyed, including
// when a case array goes out of scope.
struct FreeVars {
  void operator()(variable_list* v) const { snmp_free_varbind(v); }
};
using Vars = std::unique_ptr<variable_list, FreeVars>;

// Builds a one-element variable list under a fixed OID, so ParseValue can be fed bindings without
// a running agent.
Vars Binding(u_char type, const void* value, std::size_t len) {
  static const oid name[] = {1, 3, 6, 1, 4, 1, 99999, 1, 2, 0};
  variable_list* list = nullptr;
  // The list starts out null, so this call creates its first element. The 10 must equal the number
  // of entries in name.
  snmp_varlist_add_variable(&list, name, 10, type, value, len);
  return Vars(list);
}

TEST(ParseValue, ReadsIntegersAndOctetStrings) {
  long valid = 1;
  long negative = -7;
  const char speed[] = "87.26";
  const char withZero[] = {'a', '\0', 'b'};
  struct Case {
    Vars vars;
    ValueType type;
    std::string text;
    std::int64_t number;
  };
  // The integer cases pass sizeof long as the length. The withZero case checks that the text is
  // taken by length rather than cut at the embedded NUL. The last case checks that a zero-length
  // string reads as empty text.
  Case cases[] = {
      {Binding(ASN_INTEGER, &valid, sizeof valid), ValueType::Integer, "", 1},
      {Binding(ASN_INTEGER, &negative, sizeof negative), ValueType::Integer, "", -7},
      {Binding(ASN_OCTET_STR, speed, 5), ValueType::String, "87.26", 0},
      {Binding(ASN_OCTET_STR, withZero, 3), ValueType::String, std::string(withZero, 3), 0},
      {Binding(ASN_OCTET_STR, "", 0), ValueType::String, "", 0},
  };
  // The capture is opened before any parsing, so the check at the end sees every line logged by
  // any case. Supported types must log no "Unsupported" line.
  logcapture::LogCapture log;
  for (const Case& c : cases) {
    const Value v = ParseValue(*c.vars);
    EXPECT_EQ(v.oid, ".1.3.6.1.4.1.99999.1.2.0");
    // ParseValue does not match symbols on its own, so symbol stays empty here.
    EXPECT_EQ(v.symbol, "");
    EXPECT_EQ(v.type, c.type);
    EXPECT_EQ(v.stringValue, c.text);
    EXPECT_EQ(v.numberValue, c.number);
  }
  EXPECT_TRUE(log.WithMessagePrefix("Unsupported SnmpPDU variable type: ").empty());
}

// Bindings of types other than INTEGER and OCTET STRING give Unsupported with empty text and a
// zero number, but they keep their OID. This includes the exception values and Counter32.
TEST(ParseValue, OtherTypesGiveTypeZeroAndAnErrorLineEachTime) {
  unsigned long counter = 5;
  struct Case {
    Vars vars;
    std::string typeName;
  };
  Case cases[] = {
      {Binding(SNMP_NOSUCHINSTANCE, nullptr, 0), "NoSuchInstance"},
      {Binding(SNMP_NOSUCHOBJECT, nullptr, 0), "NoSuchObject"},
      {Binding(ASN_COUNTER, &counter, sizeof counter), "Counter32"},
  };
  logcapture::LogCapture log;
  for (const Case& c : cases) {
    // Each binding is parsed twice, so the count of 2 below shows that one error line is logged
    // per call.
    for (int i = 0; i < 2; ++i) {
      const Value v = ParseValue(*c.vars);
      EXPECT_EQ(v.type, ValueType::Unsupported);
      EXPECT_EQ(v.stringValue, "");
      EXPECT_EQ(v.numberValue, 0);
      EXPECT_EQ(v.oid, ".1.3.6.1.4.1.99999.1.2.0");
    }
    // Not de-duplicated: once per value.
    EXPECT_EQ(
        log.WithMessageAndLevel("Unsupported SnmpPDU variable type: " + c.typeName, "error").size(),
        2u)
        << log.Text();
  }
}

}  // namespace
}  // namespace position::easysnmp
