// Which proxy a request goes through: one for http URLs, one for https URLs, and a list of
// exceptions (the service takes them from HTTP_PROXY, HTTPS_PROXY and NO_PROXY). Requests to
// localhost and loopback addresses never go through a proxy.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shared/errors/result.h"
#include "shared/itclient/url.h"

namespace position::itclient {

struct ProxySettings {
  std::string httpProxy;   // empty: none
  std::string httpsProxy;  // empty: none
  // The exception list, loopback included: comma-separated host names (a name also covers its
  // subdomains; a leading dot is allowed), IP addresses, CIDR ranges, or "*" for every host. A
  // name or address may carry a port ("it.example:8080", "[fd00::1]:8080"): it then covers that
  // port only.
  std::string noProxy;
};

// The settings of these proxies (empty: none) and exceptions, loopback added to the exceptions.
ProxySettings Proxies(std::string httpProxy, std::string httpsProxy, std::string noProxy);

// The proxy for a URL of this scheme ("http" or "https"); empty for none.
const std::string& ProxyFor(const ProxySettings& p, std::string_view scheme);

// Whether the exception list covers `host` (lower case; an IPv6 literal without brackets) on
// `port`.
bool NoProxyFor(const ProxySettings& p, std::string_view host, std::uint16_t port);

// A proxy setting as the client uses it: an http URL, or host:port (plain http). Anything else is
// left out, and requests go direct; the error says why ("only http proxies are supported", or why
// the text is no URL).
errors::Result<Url> UsableProxy(const std::string& proxy);

}  // namespace position::itclient
