// RabbitMQ: a private RabbitMQ broker with the AMQP 1.0 plugin for tests (rabbitmq.sh does the
// work). It listens on 127.0.0.1 on fixed unusual ports, so tests that use it take the CTest
// resource lock "rabbitmq". Plain AMQP and TLS (a self-signed certificate for "localhost", made
// with openssl when the fixture is made). The destructor stops the broker and its epmd by their
// PIDs and removes the folder; a broker left behind by a killed test run is removed when the next
// fixture is made.
#pragma once

#include <string>
#include <vector>

#include "shared/errors/result.h"

namespace position::amqpbroker {

class RabbitMQ {
 public:
  static constexpr int kPort = 45672;
  static constexpr int kTlsPort = 45671;
  static constexpr int kDistPort = 45673;
  static constexpr int kEpmdPort = 44369;

  RabbitMQ();  // folder, configuration and certificates; the broker is not started
  ~RabbitMQ();
  RabbitMQ(const RabbitMQ&) = delete;
  RabbitMQ& operator=(const RabbitMQ&) = delete;

  errors::Result<void> Start();  // returns once the broker takes connections (about 8 s)
  errors::Result<void> Stop();
  errors::Result<void> AddUser(const std::string& user, const std::string& password);
  // Start, then AddUser: the set-up of a test suite that logs in with one PLAIN user.
  errors::Result<void> StartWithUser(const std::string& user, const std::string& password);
  // From the next Start on, an AMQP 1.0 client must log in: SASL ANONYMOUS is refused.
  errors::Result<void> RequireLogin();

  std::string Url() const;            // amqp://127.0.0.1:45672
  std::string TlsUrl() const;         // amqps://localhost:45671
  std::string CertFile() const;       // the broker's certificate, the one to trust
  std::string OtherCertFile() const;  // a self-signed certificate the broker does not use

 private:
  errors::Result<void> Script(const std::vector<std::string>& args) const;

  std::string dir_;
};

// Runs a program with arguments (no shell) and waits; its output goes to the test's output.
int RunProgram(const std::vector<std::string>& argv);

}  // namespace position::amqpbroker
