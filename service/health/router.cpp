/*
 * Router maps exact paths to handlers; Handle drops the query before the lookup and falls back to
 * the 404 handler. /metricz answers with Prometheus text only when the query or Accept asks for
 * it, else with 204.
 */
#include "service/health/router.h"

#include <strings.h>

namespace position::health {

void Response::SetHeader(std::string name, std::string value) {
  // Names compare case-insensitively, so setting "content-type" after "Content-Type" replaces the
  // value in place and keeps the first spelling.
  for (auto& [n, v] : headers) {
    if (::strcasecmp(n.c_str(), name.c_str()) == 0) {
      v = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

void Router::Add(std::string path, Handler handler) {
  routes_[std::move(path)] = std::move(handler);
}

Response Router::Handle(const Request& request) const {
  // The std::less<> map looks the string_view up directly, so "/livez?x=1" finds "/livez".
  const auto route = routes_.find(PathOf(request.target));
  if (route == routes_.end()) return NotFoundHandler(request);
  return route->second(request);
}

Router RestServer(MetricsText metrics) {
  Router router;
  router.Add("/livez", HealthProbeHandler);
  router.Add("/readyz", HealthProbeHandler);
  // Without a metrics function, /metricz always gives 204; with one, the lambda owns it and calls
  // it per request.
  if (metrics) {
    router.Add("/metricz", [metrics = std::move(metrics)](const Request& request) {
      return MetricsTextHandler(request, metrics);
    });
  } else {
    router.Add("/metricz", MetricsHandler);
  }
  return router;
}

Response HealthProbeHandler(const Request& /*request*/) {
  Response response;
  response.SetHeader("Content-Type", "text/html");
  response.status = 200;
  response.body = "<h1>Position Service is Alive and kicking</h1>";
  return response;
}

Response MetricsHandler(const Request& /*request*/) {
  Response response;
  response.status = 204;
  return response;
}

Response MetricsTextHandler(const Request& request, const MetricsText& metrics) {
  if (!metrics || !WantsMetricsText(request)) return MetricsHandler(request);
  Response response;
  response.SetHeader("Content-Type", "text/plain; version=0.0.4; charset=utf-8");
  response.status = 200;
  response.body = metrics();
  return response;
}

namespace {

std::string_view Trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Whether the media range (with its parameters) is text/plain with a weight above 0.
bool NamesTextPlain(std::string_view range) {
  const std::string_view type = Trimmed(range.substr(0, range.find(';')));
  if (type.size() != 10 || ::strncasecmp(type.data(), "text/plain", type.size()) != 0) {
    return false;
  }
  // At the last parameter `next` is npos, and the substr length then takes the rest of the range.
  for (auto at = range.find(';'); at != std::string_view::npos;) {
    const auto next = range.find(';', at + 1);
    const std::string_view param = Trimmed(range.substr(at + 1, next - at - 1));
    if (param.size() > 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=') {
      // q=0, q=0.0, q=0.00 ...: not acceptable.
      const std::string_view weight = param.substr(2);
      // "q=0.0" rejects and "q=0.5" passes; any parameter other than q is ignored.
      if (weight.find_first_not_of("0.") == std::string_view::npos) return false;
    }
    at = next;
  }
  return true;
}

}  // namespace

bool WantsMetricsText(const Request& request) {
  const std::string_view target = request.target;
  if (const auto q = target.find('?'); q != std::string_view::npos) {
    std::string_view query = target.substr(q + 1);
    while (!query.empty()) {
      const auto amp = query.find('&');
      // Only the exact pair matches, so "format=Prometheus" or "xformat=prometheus" do not.
      if (query.substr(0, amp) == "format=prometheus") return true;
      if (amp == std::string_view::npos) break;
      query.remove_prefix(amp + 1);
    }
  }
  std::string_view accept = request.accept;
  while (!accept.empty()) {
    const auto comma = accept.find(',');
    // "application/openmetrics-text, text/plain;q=0.5" matches on its second range.
    if (NamesTextPlain(accept.substr(0, comma))) return true;
    if (comma == std::string_view::npos) break;
    accept.remove_prefix(comma + 1);
  }
  return false;
}

Response NotFoundHandler(const Request& /*request*/) {
  Response response;
  response.SetHeader("Content-Type", "text/plain; charset=utf-8");
  response.SetHeader("X-Content-Type-Options", "nosniff");
  response.status = 404;
  response.body = "404 page not found\n";
  return response;
}

// Without a '?', find gives npos and the whole target is the path.
std::string_view PathOf(std::string_view target) { return target.substr(0, target.find('?')); }

}  // namespace position::health
