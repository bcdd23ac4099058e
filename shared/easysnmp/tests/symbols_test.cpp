/*
 * Tests three helpers from the easysnmp headers against tables of cases. GetUniqueSymbols merges
 * the symbol lists of several subscriptions, keeping each symbol where it first appears.
 * AreEqualExceptPrefix compares two OID texts with one leading prefix removed. Max picks the
 * greater duration.
 */
#include <gtest/gtest.h>

#include "shared/easysnmp/easysnmp.h"
#include "shared/easysnmp/get_loop.h"

namespace position::easysnmp {
namespace {

// Only the symbol list matters to these tests, so the second member is left null.
SymbolSubscription Sub(std::vector<std::string> symbols) { return {std::move(symbols), nullptr}; }

TEST(GetUniqueSymbols, KeepsFirstOccurrenceAcrossSubscriptions) {
  struct Case {
    std::vector<SymbolSubscription> subscriptions;
    std::vector<std::string> want;
  };
  // In the third case the first subscription gives b and a, and the second adds only c, so the
  // order is b, a, c.
  const std::vector<Case> cases = {
      {{}, {}},
      {{Sub({"A::b", "A::a"})}, {"A::b", "A::a"}},
      {{Sub({"A::b", "A::a"}), Sub({"A::a", "A::c", "A::b"})}, {"A::b", "A::a", "A::c"}},
      {{Sub({"A::x", "A::x"}), Sub({}), Sub({"A::y"})}, {"A::x", "A::y"}},
  };
  for (const Case& c : cases) EXPECT_EQ(GetUniqueSymbols(c.subscriptions), c.want);
}

TEST(AreEqualExceptPrefix, RemovesALeadingPrefixOnlyWhenSomethingFollows) {
  struct Case {
    const char* a;
    const char* b;
    bool want;
  };
  // A lone "." keeps its dot because nothing follows it, so it differs from "". Only one prefix is
  // removed: "..1" becomes ".1" while ".1" becomes "1".
  const Case cases[] = {
      {".1.3.6.1.0", "1.3.6.1.0", true},
      {"1.3.6.1.0", ".1.3.6.1.0", true},
      {".1.3.6.1.0", ".1.3.6.1.0", true},
      {".1.3.6.1.0", "1.3.6.1.1", false},
      {".", "", false},
      {".", ".", true},
      {"..1", ".1", false},
      {"1.3", "1.3.0", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AreEqualExceptPrefix(c.a, c.b, "."), c.want) << c.a << " vs " << c.b;
  }
}

TEST(Max, GivesTheGreaterDuration) {
  using std::chrono::milliseconds;
  // A negative duration compares as smaller than a positive one.
  EXPECT_EQ(Max(milliseconds(-5), milliseconds(1)), milliseconds(1));
  EXPECT_EQ(Max(milliseconds(800), milliseconds(1)), milliseconds(800));
}

}  // namespace
}  // namespace position::easysnmp
