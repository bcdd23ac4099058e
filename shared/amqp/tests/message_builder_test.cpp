#include "shared/amqp/message_builder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace position::amqp {
namespace {

using namespace std::chrono_literals;

struct Reading {
  double value = 0;
};
void WriteJson(jsonenc::Writer& w, const Reading& r) {
  w.BeginObject();
  w.FloatField("value", r.value);
  w.EndObject();
}

TEST(MessageBuilder, ExpiryIsExactlyTheDurationAfterCreation) {
  const auto before = std::chrono::system_clock::now();
  Message m = MessageBuilder().WithCreationTimestamp().WithExpiration(120s).Build();
  const auto after = std::chrono::system_clock::now();

  ASSERT_TRUE(m.properties);
  ASSERT_TRUE(m.properties->creationTime);
  ASSERT_TRUE(m.properties->absoluteExpiryTime);
  EXPECT_EQ(*m.properties->absoluteExpiryTime - *m.properties->creationTime, 120000ms);
  EXPECT_GE(*m.properties->creationTime, std::chrono::floor<std::chrono::milliseconds>(before));
  EXPECT_LE(*m.properties->creationTime, after);
}

TEST(MessageBuilder, ExpiryWithoutCreationCountsFromNow) {
  const auto before =
      std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  Message m = MessageBuilder().WithExpiration(10s).Build();
  ASSERT_TRUE(m.properties);
  EXPECT_FALSE(m.properties->creationTime);
  ASSERT_TRUE(m.properties->absoluteExpiryTime);
  EXPECT_GE(*m.properties->absoluteExpiryTime, before + 10s);
  EXPECT_LE(*m.properties->absoluteExpiryTime, std::chrono::system_clock::now() + 10s);
}

TEST(MessageBuilder, RecordPayloadIsItsJsonText) {
  EXPECT_EQ(MessageBuilder().WithPayload(Reading{52}).Build().value,
            Body(std::string("{\"value\":52}")));
  EXPECT_EQ(MessageBuilder().WithPayload(Reading{NAN}).Build().value, Body(std::string()));
  // Nothing but the body and the two times is set.
  Message m = MessageBuilder().WithPayload(Reading{1}).Build();
  EXPECT_FALSE(m.properties);
}

TEST(MessageBuilder, BuildHandsTheMessageOver) {
  MessageBuilder b = MessageBuilder();
  b.WithCreationTimestamp().WithPayload(Reading{1});
  Message first = b.Build();
  EXPECT_TRUE(first.properties);
  Message second = b.Build();
  EXPECT_FALSE(second.properties);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(second.value));
}

TEST(MessageLogValue, ShowsTimesAndBody) {
  Message m;
  m.properties.emplace();
  m.properties->creationTime = Timestamp(1687875376250ms);
  m.properties->absoluteExpiryTime = Timestamp(1687875496250ms);
  m.value = std::string("{\"a\":1}");
  std::string json;
  ToLogValue(m).AppendJson(json);
  EXPECT_NE(json.find("\"CreationTime\":\"2023-06-27T"), std::string::npos) << json;
  EXPECT_NE(json.find("\"AbsoluteExpiryTime\":\"2023-06-27T"), std::string::npos) << json;
  EXPECT_NE(json.find("{\\\"a\\\":1}"), std::string::npos) << json;
}

}  // namespace
}  // namespace position::amqp
