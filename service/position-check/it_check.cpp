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
  const bool viaProxy =
      !proxy.empty() && !itclient::NoProxyFor(proxies, parsed->host, parsed->port);
  const std::string route = viaProxy ? "via proxy " + itclient::RedactUrl(proxy) : "direct";

  itclient::HttpClient client(std::chrono::duration_cast<std::chrono::milliseconds>(kConnectLimit),
                              proxies);
  auto connected = client.Connect(url);
  if (!connected) {
    Row row = Failed(name, "cannot reach " + shown + " " + route + " (" +
                               itclient::RedactUrl(connected.error().Text()) + "): check " +
                               variable + ", the proxy settings and the network");
    return row.With("url", shown).With("route", route);
  }
  const std::string how = parsed->scheme == "https" ? "TLS verified" : "TCP";
  std::string reason = how + " to " + parsed->HostPort() + " " + route;
  Row row = Ok(name, "");
  row.With("url", shown).With("route", route).With("connection", how);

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
