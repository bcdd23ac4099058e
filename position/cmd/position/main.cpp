// The Position service's entry point.
#include "pkg/logging/logger.h"

int main() {
  logging::InitLog();
  logging::Root().Info("Zerdin Position service started.");
  return 0;
}
