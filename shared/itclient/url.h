// The URLs the client sends to: parsing an absolute http or https URL into the parts a request
// needs, resolving a redirect's Location against the URL it came from, and hiding the password
// of the user information wherever a URL is shown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shared/errors/result.h"

namespace position::itclient {

struct Url {
  std::string scheme;    // lower case, such as "http"
  std::string user;      // user information, percent-decoded; empty when none
  std::string password;  // percent-decoded; empty when none
  bool hasUserInfo = false;
  std::string host;         // lower case; an IPv6 literal without its brackets
  std::uint16_t port = 0;   // the given port, else the scheme's usual one (80, 443)
  bool defaultPort = true;  // no port given, or the scheme's usual one
  std::string target;       // path and query as sent in the request line; "/" at least

  // "host" or "host:port" (brackets around an IPv6 literal), for Host and CONNECT.
  std::string HostPort() const;
  // The URL without user information and fragment, the absolute form a proxy gets.
  std::string Absolute() const;
};

// Parses an absolute http or https URL with a host. Other schemes, relative references, bad
// ports, control characters and spaces are refused.
errors::Result<Url> ParseUrl(std::string_view text);

// The absolute URL a Location header (absolute, scheme-relative, absolute-path or relative
// reference) points to, seen from `base`.
std::string ResolveReference(std::string_view base, std::string_view reference);

// `url` with the password of its user information replaced by "xxxxx", for logs and errors.
std::string RedactUrl(std::string_view url);

}  // namespace position::itclient
