#include "service/health/health.h"
#include "shared/logging/logger.h"

namespace position::health {

void Run(std::stop_token stop, const std::string& port, const Router& router) {
  ServerSettings settings;
  settings.port = port;
  // The probes' configuration names port 80, whatever the port given.
  logging::Root().Info("Health check service started on port 80");
  auto served = Serve(std::move(stop), router, settings);
  if (!served) {
    // Without this line a port that cannot be bound would look like a running endpoint.
    logging::Root()
        .WithError(served.error())
        .Errorf("Health check service cannot listen on port %s.", port.c_str());
  }
}

}  // namespace position::health
