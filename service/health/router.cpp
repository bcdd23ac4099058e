#include "service/health/router.h"

#include <strings.h>

namespace position::health {

void Response::SetHeader(std::string name, std::string value) {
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
  const auto route = routes_.find(PathOf(request.target));
  if (route == routes_.end()) return NotFoundHandler(request);
  return route->second(request);
}

Router RestServer() {
  Router router;
  router.Add("/livez", HealthProbeHandler);
  router.Add("/readyz", HealthProbeHandler);
  router.Add("/metricz", MetricsHandler);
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

Response NotFoundHandler(const Request& /*request*/) {
  Response response;
  response.SetHeader("Content-Type", "text/plain; charset=utf-8");
  response.SetHeader("X-Content-Type-Options", "nosniff");
  response.status = 404;
  response.body = "404 page not found\n";
  return response;
}

std::string_view PathOf(std::string_view target) { return target.substr(0, target.find('?')); }

}  // namespace position::health
