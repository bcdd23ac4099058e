/*
 * Sets up, starts, stops and removes a private RabbitMQ broker by running rabbitmq.sh through
 * posix_spawn, with no shell in between. The constructor first destroys whatever an earlier run
 * left in the folder, then makes two certificates and initialises the broker with the four fixed
 * ports. Every later method is one script call on the broker subfolder. A failing call comes back
 * as an error naming the script verb and its exit status.
 */
#include "testsupport/amqpbroker/rabbitmq.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace position::amqpbroker {
namespace {

// The folder is named after the fixed AMQP port, e.g. /tmp/position-rabbitmq-45672, so the next
// fixture finds what a killed run left there.
std::string Folder() { return "/tmp/position-rabbitmq-" + std::to_string(RabbitMQ::kPort); }

}  // namespace

// Returns the child's exit status, or -1 when the spawn fails, when waitpid fails for any reason
// but EINTR, or when the child ends by a signal. posix_spawn does not search PATH, so argv[0] must
// be a full path.
int RunProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  // A signal interrupting waitpid is not a failure: wait again.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

RabbitMQ::RabbitMQ() : dir_(Folder()) {
  // A broker left by a killed run holds the ports: end it first.
  (void)Script({"destroy", dir_ + "/broker"});
  (void)Script({"destroy", dir_});
  const std::string certs = dir_ + "/certs";
  // Any failing step removes the whole folder before throwing, so no half-built broker stays
  // behind.
  if (!Script({"gen-cert", certs, "server"}) || !Script({"gen-cert", certs, "other"}) ||
      !Script({"init", dir_ + "/broker", std::to_string(kPort), std::to_string(kTlsPort),
               std::to_string(kDistPort), std::to_string(kEpmdPort), certs + "/server.crt",
               certs + "/server.key"})) {
    (void)Script({"destroy", dir_});
    throw std::runtime_error("cannot set up the test broker in " + dir_);
  }
}

RabbitMQ::~RabbitMQ() {
  (void)Script({"destroy", dir_ + "/broker"});
  (void)Script({"destroy", dir_});
}

// args.front() names the verb in the error, so args must not be empty; every caller here passes
// the verb first.
errors::Result<void> RabbitMQ::Script(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"/bin/bash", AMQPBROKER_SCRIPT};
  argv.insert(argv.end(), args.begin(), args.end());
  const int status = RunProgram(argv);
  if (status != 0) {
    return errors::Errorf("rabbitmq.sh %s failed with status %d", args.front().c_str(), status);
  }
  return {};
}

errors::Result<void> RabbitMQ::Start() { return Script({"start", dir_ + "/broker"}); }

errors::Result<void> RabbitMQ::Stop() { return Script({"stop", dir_ + "/broker"}); }

errors::Result<void> RabbitMQ::AddUser(const std::string& user, const std::string& password) {
  return Script({"add-user", dir_ + "/broker", user, password});
}

errors::Result<void> RabbitMQ::RequireLogin() {
  return Script({"require-login", dir_ + "/broker"});
}

errors::Result<void> RabbitMQ::StartWithUser(const std::string& user, const std::string& password) {
  // AddUser runs only once Start has succeeded; otherwise Start's error is returned unchanged.
  if (errors::Result<void> started = Start(); !started) return started;
  return AddUser(user, password);
}

std::string RabbitMQ::Url() const { return "amqp://127.0.0.1:" + std::to_string(kPort); }

std::string RabbitMQ::TlsUrl() const { return "amqps://localhost:" + std::to_string(kTlsPort); }

std::string RabbitMQ::CertFile() const { return dir_ + "/certs/server.crt"; }

std::string RabbitMQ::OtherCertFile() const { return dir_ + "/certs/other.crt"; }

}  // namespace position::amqpbroker
