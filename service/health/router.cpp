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

void Router::Handle(std::string path, Handler handler) {
  routes_[std::move(path)] = std::move(handler);
}

void Router::Serve(Response& w, const Request& r) const {
  const auto route = routes_.find(PathOf(r.target));
  if (route == routes_.end()) {
    NotFoundHandler(w, r);
    return;
  }
  route->second(w, r);
}

Router RestServer() {
  Router router;
  router.Handle("/livez", HealthProbeHandler);
  router.Handle("/readyz", HealthProbeHandler);
  router.Handle("/metricz", MetricsHandler);
  return router;
}

void HealthProbeHandler(Response& w, const Request& /*r*/) {
  w.SetHeader("Content-Type", "text/html");
  w.status = 200;
  w.body = "<h1>Position Service is Alive and kicking</h1>";
}

void MetricsHandler(Response& w, const Request& /*r*/) { w.status = 204; }

void NotFoundHandler(Response& w, const Request& /*r*/) {
  w.SetHeader("Content-Type", "text/plain; charset=utf-8");
  w.SetHeader("X-Content-Type-Options", "nosniff");
  w.status = 404;
  w.body = "404 page not found\n";
}

std::string_view PathOf(std::string_view target) { return target.substr(0, target.find('?')); }

}  // namespace position::health
