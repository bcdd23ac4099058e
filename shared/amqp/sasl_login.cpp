#include "shared/amqp/sasl_login.h"

#include "shared/amqp/endpoint.h"

namespace position::amqp {

SaslLogin SaslLoginOf(const Config& config) {
  if (!config.credential.empty() && config.credential != "anonymous") {
    return {SaslMode::Plain, config.credential, config.secret};
  }
  // Without a configured user, the URL's user information is the login.
  if (auto url = ParseUrl(config.url); url && !url->user.empty()) {
    return {SaslMode::Plain, url->user, url->password};
  }
  return {SaslMode::Anonymous, "", ""};
}

}  // namespace position::amqp
