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
  std::string target;  // as sent: the path, possibly followed by "?" and a query
};

// What a handler answers. An empty body with status 204 goes out with no Content-Length.
struct Response {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  void SetHeader(std::string name, std::string value);
};

using Handler = std::function<void(Response& w, const Request& r)>;

// Exact-path routing for any method; every other path gets the usual not-found reply.
class Router {
 public:
  void Handle(std::string path, Handler handler);
  void Serve(Response& w, const Request& r) const;

 private:
  std::map<std::string, Handler, std::less<>> routes_;
};

// The router with "/livez", "/readyz" and "/metricz".
Router RestServer();

// 200, text/html, "<h1>Position Service is Alive and kicking</h1>".
void HealthProbeHandler(Response& w, const Request& r);
// 204 and nothing else.
void MetricsHandler(Response& w, const Request& r);
// 404, "404 page not found\n" as plain text.
void NotFoundHandler(Response& w, const Request& r);

// The path of a request target: the query cut off.
std::string_view PathOf(std::string_view target);

}  // namespace position::health
