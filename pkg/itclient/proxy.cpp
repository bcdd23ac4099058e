/*
 * Reads the proxy settings from the environment: a proxy for each scheme, and a no-proxy list that
 * always ends with localhost and the loopback addresses, after any list the environment gives.
 */
#include "pkg/itclient/proxy.h"

#include <cstdlib>

namespace itclient {
namespace {

std::string FirstSet(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* v = std::getenv(name);
    // The upper-case name is tried first. A variable set to the empty text counts as unset, so the
    // lower-case name is tried next.
    if (v != nullptr && *v != '\0') return v;
  }
  return {};
}

}  // namespace

ProxySettings ProxyFromEnvironment() {
  ProxySettings p;
  p.httpProxy = FirstSet("HTTP_PROXY", "http_proxy");
  p.httpsProxy = FirstSet("HTTPS_PROXY", "https_proxy");
  p.noProxy = FirstSet("NO_PROXY", "no_proxy");
  if (!p.noProxy.empty()) p.noProxy += ',';
  p.noProxy += "localhost,127.0.0.0/8,::1";
  return p;
}

const std::string& ProxyFor(const ProxySettings& p, std::string_view scheme) {
  return scheme == "https" ? p.httpsProxy : p.httpProxy;
}

}  // namespace itclient
