// The health endpoint: a small HTTP server for outside probes ("/livez", "/readyz", "/metricz").
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>

#include "service/health/router.h"
#include "shared/errors/result.h"

namespace position::health {

// Runs the endpoint with `router` on every interface at `port` and blocks until the server stops. A
// stop request stops it gracefully: it stops listening and lets the requests in progress finish.
// When the port cannot be bound it logs one error line and returns at once.
void Run(std::stop_token stop, const std::string& port, const Router& router = RestServer());

struct ServerSettings {
  std::string host;                                                 // empty: every interface
  std::string port;                                                 // "0": any free port
  std::chrono::milliseconds readTimeout{std::chrono::seconds(10)};  // also the idle limit
  std::chrono::milliseconds writeTimeout{std::chrono::seconds(10)};
  std::size_t maxHeaderBytes = 1 << 20;
  // Connections held at once. Probes open one connection at a time and a unit has a handful of
  // them, so 32 leaves room for all; it also bounds what a crowd of idle clients can hold (32
  // descriptors and their buffers), so they cannot take the descriptors the service's own peers
  // need. When a new connection comes with all of them taken, the one idle longest is closed.
  std::size_t maxConnections = 32;
  // The longest pause after a failed accept (out of descriptors or buffers); the first pause is
  // 5 ms, each further one twice as long.
  std::chrono::milliseconds maxAcceptPause{std::chrono::milliseconds(200)};
  // Called once the server listens, with the port it got.
  std::function<void(unsigned short port)> onListening;
};

// Serves `router` until `stop` is requested; Run's engine. Returns the error
// when the server cannot listen; a stopped server is a success.
errors::Result<void> Serve(std::stop_token stop, const Router& router,
                           const ServerSettings& settings);

}  // namespace position::health
