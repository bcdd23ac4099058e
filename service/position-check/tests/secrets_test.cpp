// The secrets scrubbed from the report are those of the settings the checks use: each case is an
// environment, a password it holds and whether the report must hide it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "service/position-check/run.h"
#include "service/settings/environment.h"
#include "service/settings/settings.h"

namespace position::poscheck {
namespace {

struct Case {
  const char* what;
  settings::Environment environment;
  std::string secret;
  bool hidden;
};

TEST(Secrets, AreThoseOfTheSettingsInUse) {
  const std::vector<Case> cases = {
      {"the AMQP secret", {{"AMQP_SECRET", "amqpS3cret"}}, "amqpS3cret", true},
      {"the password in AMQP_URL",
       {{"AMQP_URL", "amqp://u:urlPassw0rd@h:5672"}},
       "urlPassw0rd",
       true},
      {"a community that is set", {{"IM_COMMUNITY", "tcmsC0mmunity"}}, "tcmsC0mmunity", true},
      {"the default community is no secret", {}, "public", false},
      {"the password in an IT URL",
       {{"IT_SPEEDOVERGROUND_URL", "https://tech:itPassw0rd@it:8443/v1/x"}},
       "itPassw0rd",
       true},
      {"the password in IT_HOST, which names the IT URLs",
       {{"IT_HOST", "tech:hostPassw0rd@it"}},
       "hostPassw0rd",
       true},
      {"a proxy under its lower-case name",
       {{"http_proxy", "http://p:lowerPassw0rd@proxy:3128"}},
       "lowerPassw0rd",
       true},
      {"a proxy without scheme",
       {{"HTTPS_PROXY", "p:bareProxyPassw0rd@proxy:3128"}},
       "bareProxyPassw0rd",
       true},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> secrets =
        SecretsOf(settings::Read(c.environment), c.environment);
    EXPECT_EQ(std::find(secrets.begin(), secrets.end(), c.secret) != secrets.end(), c.hidden)
        << c.what;
  }
}

}  // namespace
}  // namespace position::poscheck
