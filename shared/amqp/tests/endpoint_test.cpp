#include "shared/amqp/endpoint.h"

#include <gtest/gtest.h>

namespace position::amqp {
namespace {

TEST(ClientEndpoint, RewritesAmqpSslAndFillsTheDefaultPort) {
  struct Case {
    const char* url;
    const char* want;
  };
  const Case cases[] = {
      {"amqp://broker", "amqp://broker:5672"},
      {"amqps://broker", "amqps://broker:5671"},
      {"amqp+ssl://broker", "amqps://broker:5671"},
      {"AMQP+SSL://broker:6000", "amqps://broker:6000"},
      {"amqp+ssl://user:pw@broker:6000/vhost", "amqps://user:pw@broker:6000/vhost"},
      {"amqp://[::1]", "amqp://[::1]:5672"},
      {"amqp://broker:1234", "amqp://broker:1234"},
      {"broker:5672", "broker:5672"},  // not a URL this package can read: left to the client
  };
  for (const auto& c : cases) EXPECT_EQ(ClientEndpoint(c.url), c.want) << c.url;
}

TEST(IsTls, ChoosesByScheme) {
  EXPECT_TRUE(IsTls("amqps://h"));
  EXPECT_TRUE(IsTls("amqp+ssl://h"));
  EXPECT_TRUE(IsTls("AMQPS://h"));
  EXPECT_FALSE(IsTls("amqp://h"));
  EXPECT_FALSE(IsTls("h:5671"));
}

TEST(RedactUrl, ReplacesOnlyThePassword) {
  struct Case {
    const char* url;
    const char* want;
  };
  const Case cases[] = {
      {"amqp://user:secret@host:5672/x", "amqp://user:xxxxx@host:5672/x"},
      {"amqp://user:p%40ss@host", "amqp://user:xxxxx@host"},
      {"amqp://user:p@ss@host", "amqp://user:xxxxx@host"},  // "@" in a raw password
      {"amqp://user:@host", "amqp://user:xxxxx@host"},
      {"user:secret@host:5672", "user:xxxxx@host:5672"},  // no scheme
      {"amqp://user@host", "amqp://user@host"},
      {"amqp://host:5672", "amqp://host:5672"},
      {"amqp://host/path@x:y", "amqp://host/path@x:y"},  // "@" in the path is not user information
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactUrl(c.url), c.want) << c.url;
}

TEST(ParseUrl, PercentEncodesUserInformation) {
  auto url = ParseUrl("amqps://ns.servicebus.example:5671/queue?x=1");
  ASSERT_TRUE(url) << url.error().Text();
  url->user = "Root Manage:Key";
  url->password = "p@ss:w/rd%?#!&=+";
  url->hasUser = url->hasPassword = true;
  const std::string text = url->Text();
  EXPECT_EQ(text,
            "amqps://Root%20Manage%3AKey:p%40ss%3Aw%2Frd%25%3F%23%21&=+"
            "@ns.servicebus.example:5671/queue?x=1");

  auto back = ParseUrl(text);
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(back->user, "Root Manage:Key");
  EXPECT_EQ(back->password, "p@ss:w/rd%?#!&=+");
  EXPECT_EQ(back->host, "ns.servicebus.example");
  EXPECT_EQ(back->port, "5671");
  EXPECT_EQ(back->rest, "/queue?x=1");
}

TEST(ParseUrl, RefusesWhatIsNotABrokerUrl) {
  const char* bad[] = {"",           "not a url",      "broker:5672",  "amqp://",
                       "amqp://h:x", "amqp://u:%zz@h", "amqp://h\x01", "amqp://[::1",
                       "1amqp://h"};
  for (const char* url : bad) EXPECT_FALSE(ParseUrl(url)) << url;
}

}  // namespace
}  // namespace position::amqp
