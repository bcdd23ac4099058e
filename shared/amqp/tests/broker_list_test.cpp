#include "shared/amqp/broker_list.h"

#include <gtest/gtest.h>

namespace position::amqp {
namespace {

using Urls = std::vector<std::string>;

TEST(ParseBrokerList, UrlsInTheirOrderBlanksAroundThemIgnored) {
  struct Case {
    const char* text;
    Urls want;
  };
  const Case cases[] = {
      {"", {}},
      {"amqp://a:5672", {"amqp://a:5672"}},
      {"  amqp://a:5672\t", {"amqp://a:5672"}},
      // One URL is left to the client, as it always was: also forms this package cannot read.
      {"a:5672", {"a:5672"}},
      {"amqp://u:p%zz@a", {"amqp://u:p%zz@a"}},
      {"amqp://a,amqps://b:5671", {"amqp://a", "amqps://b:5671"}},
      {" amqp://a:1 ,\tamqp://b:2 , amqp://c:3 ", {"amqp://a:1", "amqp://b:2", "amqp://c:3"}},
      {"amqp://b,amqp://a", {"amqp://b", "amqp://a"}},  // the order is kept, not sorted
      {"amqp://a,amqp://a", {"amqp://a", "amqp://a"}},
      {"amqp://u:p@a:5672/vhost,amqp+ssl://[::1]", {"amqp://u:p@a:5672/vhost", "amqp+ssl://[::1]"}},
  };
  for (const auto& c : cases) {
    auto got = ParseBrokerList(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(ParseBrokerList, AnEmptyOrInvalidElementFailsTheListWithoutQuotingIt) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {" ", "the URL is blank"},
      {"amqp://a,", "URL 2 of 2 is empty"},
      {",amqp://a", "URL 1 of 2 is empty"},
      {"amqp://a, ,amqp://b", "URL 2 of 3 is empty"},
      {"amqp://a,,amqp://b", "URL 2 of 3 is empty"},
      {",", "URL 1 of 2 is empty"},
      {"amqp://a,b:5672", "URL 2 of 2 is not a URL of the form scheme://host[:port]"},
      {"amqp://a,amqp://", "URL 2 of 2 is not a URL of the form scheme://host[:port]"},
      {"amqp://a,amqp://h:port", "URL 2 of 2 is not a URL of the form scheme://host[:port]"},
      // A password with an unencoded "/" ends the host early; the reason must not show it.
      {"amqp://u:se/cret@b,amqp://a", "URL 1 of 2 is not a URL of the form scheme://host[:port]"},
      {"amqp://u:s%zzecret@b,amqp://a", "URL 1 of 2 is not a URL of the form scheme://host[:port]"},
  };
  for (const auto& c : cases) {
    auto got = ParseBrokerList(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().Text(), c.want) << c.text;
  }
}

}  // namespace
}  // namespace position::amqp
