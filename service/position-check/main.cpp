// position-check: checks every peer and setting of the Position service on this unit and prints a
// report, for commissioning and for finding out why no positions arrive.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "service/position-check/command_line.h"
#include "service/position-check/env_file.h"
#include "service/position-check/report.h"
#include "service/position-check/run.h"
#include "service/settings/environment.h"
#include "service/settings/settings.h"
#include "shared/logging/logger.h"

namespace position {
namespace {

void WriteAll(std::FILE* f, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
}

}  // namespace
}  // namespace position

int main(int argc, char** argv) {
  using namespace position;
  const poscheck::ParsedCommandLine parsed =
      poscheck::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    WriteAll(stderr, "position-check: " + parsed.error + "\n" + poscheck::kUsage);
    return 2;
  }
  const poscheck::CommandLine& options = parsed.options;
  if (options.help) {
    WriteAll(stdout, poscheck::kUsage);
    return 0;
  }

  // The unit's settings: this process's environment with the service's environment file over it,
  // read as the service reads its own.
  poscheck::RunOptions run;
  settings::Environment environment = settings::Environment::OfProcess();
  const std::string envFile = options.envFile ? *options.envFile : poscheck::DefaultEnvFile();
  run.envFile = envFile;
  if (!envFile.empty()) {
    auto applied = poscheck::ApplyEnvFile(envFile, environment);
    if (!applied) {
      WriteAll(stderr, "position-check: " + applied.error().Text() + "\n");
      return 2;
    }
    // systemd passes over these silently: say so, the technician may have meant a setting. The
    // settings row repeats them, for the JSON report too.
    run.envFileWarnings = poscheck::EnvFileWarnings(envFile, *applied);
    for (const std::string& warning : run.envFileWarnings) {
      WriteAll(stderr, "position-check: " + warning + "\n");
    }
    // The platform libraries read variables of their own from the process environment, as they
    // do in the service, to which systemd passes the file: OpenSSL its trust store
    // (SSL_CERT_FILE, SSL_CERT_DIR), net-snmp its MIB path, the resolver its options. Our own
    // code reads only `environment`.
    for (const auto& [key, value] : applied->assignments) {
      ::setenv(key.c_str(), value.c_str(), 1);
    }
  }

  // The libraries log as they do in the service; here the report says it all.
  logging::SetSink([](std::string_view) {});

  run.send = options.send;
  run.settings = settings::Read(environment);
  run.environment = std::move(environment);
  const poscheck::Report report = poscheck::Run(run);

  const bool colour = ::isatty(STDOUT_FILENO) == 1 && !run.environment.Get("NO_COLOR");
  WriteAll(stdout, options.json ? poscheck::RenderJson(report.rows, report.took)
                                : poscheck::RenderTable(report.rows, report.took, colour));

  const poscheck::Status worst = poscheck::Overall(report.rows);
  const int code =
      worst == poscheck::Status::Failed || (options.strict && worst == poscheck::Status::Warning)
          ? 1
          : 0;
  // A check left running at the deadline must not hold the process: end without waiting.
  std::_Exit(code);
}
