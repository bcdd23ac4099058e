/*
 * Turns a URL and a JSON body into HTTP/1.1 requests and follows the redirect chain over the one
 * kept-alive Connection. Put and Connect both hold connectionMutex_ for the whole exchange, set
 * one Deadline up front, and ask EndpointFor where the TCP connection goes. BuildRequest writes
 * the wire text and RoundTrip carries it; each redirect's target feeds back into the loop.
 */
#include "shared/itclient/http_client.h"

#include <algorithm>

#include "shared/itclient/http_status.h"
#include "shared/stringutil/sprintf.h"

namespace position::itclient {
namespace {

// The check in Put lets redirect answers 1 to 10 through and fails on the 11th.
constexpr int kMaxRedirects = 10;

bool IsRedirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// Standard base64 with '=' padding. Each full 3-byte group gives 4 digits; a 1-byte tail gives 2
// digits and "==", a 2-byte tail 3 digits and "=". So a 7-byte input yields 12 characters.
std::string Base64(std::string_view in) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned n = static_cast<unsigned char>(in[i]) << 16 |
                       static_cast<unsigned char>(in[i + 1]) << 8 |
                       static_cast<unsigned char>(in[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kDigits[(n >> shift) & 63];
  }
  if (i < in.size()) {
    unsigned n = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) n |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < in.size() ? kDigits[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace

std::string BasicAuthorization(std::string_view user, std::string_view password) {
  std::string pair(user);
  pair += ':';
  pair += password;
  return "Basic " + Base64(pair);
}

std::string BuildRequest(const Url& u, bool put, std::string_view body, bool absoluteTarget,
                         const std::string& proxyAuthorization) {
  std::string out = put ? "PUT " : "GET ";
  out += absoluteTarget ? u.Absolute() : u.target;
  out += " HTTP/1.1\r\nHost: " + u.HostPort() + "\r\n";
  if (u.hasUserInfo) out += "Authorization: " + BasicAuthorization(u.user, u.password) + "\r\n";
  if (absoluteTarget && !proxyAuthorization.empty()) {
    out += "Proxy-Authorization: " + proxyAuthorization + "\r\n";
  }
  out += "Content-Type: application/json\r\n";
  if (put) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "\r\n";
  if (put) out += body;
  return out;
}

HttpClient::HttpClient(std::chrono::milliseconds timeout, ProxySettings proxy,
                       logging::Entry logger)
    : timeout_(timeout), proxy_(std::move(proxy)), logger_(std::move(logger)) {}

// Starts as a direct connection to the URL's host and port. It switches to the proxy only when one
// is set for the scheme, the host is not an exception, and the setting parses as an http URL.
errors::Result<Endpoint> HttpClient::EndpointFor(const Url& u) {
  Endpoint to;
  to.tls = u.scheme == "https";
  to.serverName = u.host;
  to.host = u.host;
  to.port = u.port;
  const std::string& proxyText = ProxyFor(proxy_, u.scheme);
  if (proxyText.empty() || NoProxyFor(proxy_, u.host, u.port)) return to;
  auto proxy = UsableProxy(proxyText);
  if (!proxy) {
    // A setting that stays wrong for the life of the process: one line, then requests go direct.
    if (std::find(refusedShown_.begin(), refusedShown_.end(), proxyText) == refusedShown_.end()) {
      refusedShown_.push_back(proxyText);
      logger_.Errorf("Proxy %s not used: %s", RedactUrl(proxyText).c_str(),
                     proxy.error().Text().c_str());
    }
    return to;
  }
  to.host = proxy->host;
  to.port = proxy->port;
  to.viaProxy = true;
  if (proxy->hasUserInfo) {
    to.proxyAuthorization = BasicAuthorization(proxy->user, proxy->password);
  }
  // https through a proxy needs a CONNECT tunnel. The URL host holds an IPv6 literal without
  // brackets, so it is bracketed here: "fd00::1" on 443 becomes "[fd00::1]:443".
  if (to.tls) {
    const std::string host = u.host.find(':') != std::string::npos ? "[" + u.host + "]" : u.host;
    to.tunnel = host + ":" + std::to_string(u.port);
  }
  return to;
}

// The lock spans every hop, so no other caller's request lands on the connection mid-chain. The
// one deadline covers all hops and is checked before each new request.
errors::Result<HttpResponse> HttpClient::Put(const std::string& url, std::string_view body) {
  syncutil::MutexLock lock(connectionMutex_);
  const Deadline deadline{std::chrono::steady_clock::now() + timeout_, timeout_};
  std::string current = url;
  bool put = true;

  for (int redirects = 0;; ++redirects) {
    auto u = ParseUrl(current);
    if (!u) return std::move(u).error();
    const std::string what =
        stringutil::Sprintf("%s \"%s\"", put ? "PUT" : "GET", RedactUrl(current).c_str());
    if (std::chrono::steady_clock::now() >= deadline.at) {
      return errors::Errorf("%s: timed out after %lld ms", what.c_str(),
                            static_cast<long long>(timeout_.count()));
    }
    auto to = EndpointFor(*u);
    if (!to) return std::move(to).error();
    // The absolute target and Proxy-Authorization are only for plain http through a proxy. Over a
    // tunnel the server gets an origin-form request, and the proxy credentials went with the
    // CONNECT.
    const std::string request =
        BuildRequest(*u, put, body, to->viaProxy && !to->tls, to->proxyAuthorization);

    auto res = connection_.RoundTrip(*to, request, deadline);
    if (!res) return errors::Error::Wrap(std::move(res).error(), what);
    // A redirect without a Location is the answer itself.
    if (!IsRedirect(res->code) || !res->location) {
      return HttpResponse{res->code, StatusText(res->code, res->reason)};
    }
    if (redirects == kMaxRedirects) {
      return errors::Errorf("stopped after %d redirects", kMaxRedirects);
    }
    // The switch to GET sticks: a later 307 or 308 in the same chain repeats the GET, not the PUT.
    if (res->code == 301 || res->code == 302 || res->code == 303) put = false;
    current = ResolveReference(current, *res->location);
  }
}

// Same endpoint choice and deadline as Put. The connection is only opened and kept for the next
// Put; the returned Endpoint shows whether a proxy is used.
errors::Result<Endpoint> HttpClient::Connect(const std::string& url) {
  syncutil::MutexLock lock(connectionMutex_);
  const Deadline deadline{std::chrono::steady_clock::now() + timeout_, timeout_};
  auto u = ParseUrl(url);
  if (!u) return std::move(u).error();
  auto to = EndpointFor(*u);
  if (!to) return std::move(to).error();
  if (auto connected = connection_.Connect(*to, deadline); !connected) {
    return std::move(connected).error();
  }
  return *to;
}

}  // namespace position::itclient
