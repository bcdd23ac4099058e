// The SASL login a connection with the "SASL" authentication of Config presents: the mechanism and
// the user. The service's connection logs in with it and position-check reports it, so the two
// cannot disagree about who logs in.
#pragma once

#include <string>

#include "shared/amqp/config.h"

namespace position::amqp {

enum class SaslMode { Unset, Anonymous, Plain };

struct SaslLogin {
  SaslMode mode = SaslMode::Anonymous;
  std::string user;      // SaslMode::Plain
  std::string password;  // SaslMode::Plain
};

// PLAIN as the configured user (Config::credential) with its secret, unless that user is empty or
// "anonymous"; else PLAIN as the user of the URL's user information with its password; else
// ANONYMOUS.
SaslLogin SaslLoginOf(const Config& config);

}  // namespace position::amqp
