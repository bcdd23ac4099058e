// One IT endpoint: the URL parsed, the proxy that applies, and the connection a PUT would use
// (name lookup, TCP, TLS with the certificate check). With a body, one PUT and the status.
#include "service/position-check/checks.h"
#include "shared/itclient/http_client.h"
#include "shared/itclient/proxy.h"
#include "shared/itclient/put_sender.h"
#include "shared/itclient/url.h"

namespace position::poscheck {
namespace {

using namespace std::chrono_literals;

constexpr auto kConnectLimit = 3s;

}  // namespace

Row CheckIt(const std::string& name, const std::string& variable,
            const itclient::Destination& destination, const std::optional<std::string>& body) {
  const std::string& url = destination.url;
  const std::string shown = itclient::RedactUrl(url);
  auto parsed = itclient::ParseUrl(url);
  if (!parsed) {
    return Failed(name, "the URL " + shown + " does not parse (" + parsed.error().Text() +
                            "): fix " + variable)
        .With("url", shown);
  }
  const itclient::ProxySettings& proxies = destination.proxy;
  const std::string& proxy = itclient::ProxyFor(proxies, parsed->scheme);
  const bool proxyApplies =
      !proxy.empty() && !itclient::NoProxyFor(proxies, parsed->host, parsed->port);
  // A proxy the client cannot use is left out, as the service leaves it out: the request goes
  // direct, which the service reports once as an error.
  std::string notUsed;
  if (proxyApplies) {
    if (auto usable = itclient::UsableProxy(proxy); !usable) {
      notUsed = "proxy " + itclient::RedactUrl(proxy) + " not used: " + usable.error().Text();
    }
  }
  const bool viaProxy = proxyApplies && notUsed.empty();
  const std::string route = viaProxy ? "via proxy " + itclient::RedactUrl(proxy) : "direct";
  const std::string routeText = notUsed.empty() ? route : route + " (" + notUsed + ")";

  itclient::HttpClient client(std::chrono::duration_cast<std::chrono::milliseconds>(kConnectLimit),
                              proxies);
  auto connected = client.Connect(url);
  if (!connected) {
    Row row = Failed(name, "cannot reach " + shown + " " + routeText + " (" +
                               itclient::RedactUrl(connected.error().Text()) + "): check " +
                               variable + ", the proxy settings and the network");
    row.With("url", shown).With("route", route);
    if (!notUsed.empty()) row.With("proxyNotUsed", itclient::RedactUrl(proxy));
    return row;
  }
  const std::string how = parsed->scheme == "https" ? "TLS verified" : "TCP";
  std::string reason = how + " to " + parsed->HostPort() + " " + routeText;
  // The connection works, but not the way the settings say: fix them.
  Row row = notUsed.empty() ? Ok(name, "") : Warning(name, "");
  row.With("url", shown).With("route", route).With("connection", how);
  if (!notUsed.empty()) {
    row.With("proxyNotUsed", itclient::RedactUrl(proxy));
    reason += parsed->scheme == "https" ? ": fix HTTPS_PROXY" : ": fix HTTP_PROXY";
  }

  if (body) {
    itclient::HttpClient sender(itclient::kRequestTimeout, proxies);
    auto put = sender.Put(url, *body);
    if (!put) {
      row.status = Status::Failed;
      reason += "; the PUT failed (" + itclient::RedactUrl(put.error().Text()) + ")";
    } else {
      row.With("status", std::to_string(put->code));
      reason += "; PUT answered " + put->status;
      if (put->code < 200 || put->code > 299) row.status = Status::Failed;
    }
  }
  row.reason = reason;
  return row;
}

}  // namespace position::poscheck
