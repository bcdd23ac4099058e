// Config: how the amqp package reaches a broker (URL, authentication mode, credentials, container
// id).
#pragma once

#include <string>

namespace position::amqp {

struct Config {
  // amqp://host[:port] (plain TCP, 5672), amqps://host[:port] (TLS, 5671); amqp+ssl counts as
  // amqps.
  std::string url;
  // "SASL", "AZURESB", or anything else for no authentication set-up by this package.
  std::string authentication;
  std::string credential;  // SASL user name; with AZURESB the user name placed in the URL
  std::string secret;      // SASL password; with AZURESB the password placed in the URL
  std::string identifier;  // container id presented to the broker; empty: the client's own
};

}  // namespace position::amqp
