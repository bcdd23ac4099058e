// The writer: objects, arrays and values in the order written, no white space, and a refusal of
// values JSON cannot represent.
#include "shared/jsonenc/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace position::jsonenc {
namespace {

// Its lat of 52.0 is expected as 52, without a point or fraction.
struct Inner {
  double lat = 52.0;
  std::string mode = "3D";
};

struct Item {
  std::string source;
  bool validity = false;
};

// The defaults make the encoded text cover an escaped string, an integer, a nested object and an
// array whose second item has an empty string and false.
struct Outer {
  std::string name = "a<b";
  std::int64_t count = 3;
  Inner inner;
  std::vector<Item> items = {Item{"TCMS", true}, Item{"", false}};
};

// These overloads live in the records' namespace, so the unqualified WriteJson calls in Encode and
// ObjectField find them by argument-dependent lookup.
void WriteJson(Writer& w, const Inner& r) {
  w.BeginObject();
  w.FloatField("latitude", r.lat);
  w.StringField("gpsMode", r.mode);
  w.EndObject();
}

void WriteJson(Writer& w, const Item& r) {
  w.BeginObject();
  w.StringField("source", r.source);
  w.BoolField("validity", r.validity);
  w.EndObject();
}

// There is no array field helper, so the array is written as Key, then BeginArray, then one object
// per item, each separated by the writer's comma flag.
void WriteJson(Writer& w, const Outer& r) {
  w.BeginObject();
  w.StringField("TSB-Header", r.name);
  w.IntField("count", r.count);
  w.ObjectField("inner", r.inner);
  w.Key("items");
  w.BeginArray();
  for (const auto& item : r.items) WriteJson(w, item);
  w.EndArray();
  w.EndObject();
}

TEST(Writer, NestedRecordsInDeclarationOrder) {
  const Outer r;
  auto text = Encode(r);
  ASSERT_TRUE(text.has_value()) << text.error().Text();
  EXPECT_EQ(*text,
            R"({"TSB-Header":"a\u003cb","count":3,"inner":{"latitude":52,"gpsMode":"3D"},)"
            R"("items":[{"source":"TCMS","validity":true},{"source":"","validity":false}]})");
}

// A value right after Key and the first element after BeginArray take no comma, and scalars of
// different kinds may share one array.
TEST(Writer, EmptyContainersAndScalarArrays) {
  Writer w;
  w.BeginObject();
  w.Key("none");
  w.BeginObject();
  w.EndObject();
  w.Key("empty");
  w.BeginArray();
  w.EndArray();
  w.Key("numbers");
  w.BeginArray();
  w.Int(-2);
  w.Bool(false);
  w.String("");
  w.EndArray();
  w.EndObject();
  auto text = std::move(w).Finish();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"({"none":{},"empty":[],"numbers":[-2,false,""]})");
}

// The error names the innermost key, latitude, not the enclosing inner.
TEST(Writer, UnrepresentableFloatIsRefusedNamingValueAndKey) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), R"(json: unsupported value NaN for "latitude")"},
      {std::numeric_limits<double>::infinity(), R"(json: unsupported value +Inf for "latitude")"},
      {-std::numeric_limits<double>::infinity(), R"(json: unsupported value -Inf for "latitude")"},
  };
  for (const auto& c : cases) {
    Outer r;
    r.inner.lat = c.value;
    auto text = Encode(r);
    ASSERT_FALSE(text.has_value()) << *text;
    EXPECT_EQ(text.error().Text(), c.text);
    EXPECT_EQ(text.error().Kind(), errors::Kind::kInvalidArgument);
  }
}

// Of two non-finite values, the NaN under first is reported: the infinity after it does not
// replace the error, and closing the object still leaves Finish returning the error.
TEST(Writer, FirstUnrepresentableValueIsReported) {
  Writer w;
  w.BeginObject();
  w.FloatField("first", std::nan(""));
  w.FloatField("second", std::numeric_limits<double>::infinity());
  w.EndObject();
  auto text = std::move(w).Finish();
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().Text(), R"(json: unsupported value NaN for "first")");
}

}  // namespace
}  // namespace position::jsonenc
