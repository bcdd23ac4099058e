// Broker URLs: the scheme and port the client needs, user information put in percent-encoded, and
// the form that may be logged (password replaced).
#pragma once

#include <string>
#include <string_view>

#include "shared/errors/result.h"

namespace position::amqp {

struct Url {
  std::string scheme;
  std::string user;      // decoded
  std::string password;  // decoded
  bool hasUser = false;
  bool hasPassword = false;
  std::string host;  // as written, brackets of an IPv6 literal included
  std::string port;  // empty when the URL names none
  std::string rest;  // path, query and fragment as written

  // The URL text, user information percent-encoded as URL user information requires.
  std::string Text() const;
};

// Reads scheme://[user[:password]@]host[:port][/...]. Fails on a missing scheme or host, a port
// that is not a number, a bad percent escape, or a blank or control character.
errors::Result<Url> ParseUrl(std::string_view text);

// The URL the client dials: "amqp+ssl" becomes "amqps" (the client only knows the latter), and the
// scheme's default port is filled in when none is given. Text it cannot read is returned unchanged.
std::string ClientEndpoint(std::string_view url);

// Percent-encodes a user name or password for URL user information: letters, digits, "-._~" and
// "$&+,;=" stay, everything else is escaped, so that ":", "@", "/", "?" and "%" cannot change the
// URL's meaning.
std::string EncodeUserInfo(std::string_view s);

// True when the URL selects TLS (amqps or amqp+ssl).
bool IsTls(std::string_view url);

// The URL with the password of its user information replaced by "xxxxx", for log lines and error
// texts. A URL without a password is returned unchanged.
std::string RedactUrl(std::string_view url);

}  // namespace position::amqp
