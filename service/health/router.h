// The health endpoint's routes and handlers, kept apart from the HTTP server so they can be read
// (and tested) without it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace position::health {

// What a handler sees of a request.
struct Request {
  std::string method;
  std::string target;       // as sent: the path, possibly followed by "?" and a query
  std::string accept = {};  // the Accept header's value (several joined by ", "); empty without one
};

// What a handler answers. An empty body with status 204 goes out with no Content-Length.
struct Response {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  void SetHeader(std::string name, std::string value);
};

// Answers a request.
using Handler = std::function<Response(const Request&)>;

// Exact-path routing for any method; every other path gets the usual not-found reply.
class Router {
 public:
  // Sends the requests for `path` to `handler` (in place of one added before for it).
  void Add(std::string path, Handler handler);
  // The answer of the handler for the request's path.
  Response Handle(const Request& request) const;

 private:
  std::map<std::string, Handler, std::less<>> routes_;
};

// The metrics in Prometheus's text format, made at the time of the request.
using MetricsText = std::function<std::string()>;

// The router with "/livez", "/readyz" and "/metricz"; `metrics` (when given) answers the
// requests of /metricz that ask for the text format.
Router RestServer(MetricsText metrics = nullptr);

// 200, text/html, "<h1>Position Service is Alive and kicking</h1>".
Response HealthProbeHandler(const Request& request);
// 204 and nothing else.
Response MetricsHandler(const Request& request);
// 200 with `metrics`' text as Prometheus's text format when the request asks for it
// (WantsMetricsText), else MetricsHandler's 204.
Response MetricsTextHandler(const Request& request, const MetricsText& metrics);
// Whether the request asks for the text format: the query has format=prometheus, or Accept names
// text/plain (not with q=0). Prometheus sends both OpenMetrics and text/plain; a plain probe or
// curl sends */*, which keeps the 204.
bool WantsMetricsText(const Request& request);
// 404, "404 page not found\n" as plain text.
Response NotFoundHandler(const Request& request);

// The path of a request target: the query cut off.
std::string_view PathOf(std::string_view target);

}  // namespace position::health
