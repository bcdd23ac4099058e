// position-check: checks every peer and setting of the Position service on this unit and prints a
// report, for commissioning and for finding out why no positions arrive.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pkg/logging/logger.h"
#include "position/cmd/position-check/command_line.h"
#include "position/cmd/position-check/env_file.h"
#include "position/cmd/position-check/report.h"
#include "position/cmd/position-check/run.h"

namespace {

void WriteAll(std::FILE* f, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
}

}  // namespace

int main(int argc, char** argv) {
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

  const std::string envFile = options.envFile ? *options.envFile : poscheck::DefaultEnvFile();
  if (!envFile.empty()) {
    auto applied = poscheck::ApplyEnvFile(envFile);
    if (!applied) {
      WriteAll(stderr, "position-check: " + applied.error().Text() + "\n");
      return 2;
    }
    // systemd ignores these lines too: say so, the technician may have meant a setting.
    for (int line : applied->ignoredLines) {
      WriteAll(stderr, "position-check: " + envFile + ":" + std::to_string(line) +
                           ": ignored, not a KEY=VALUE assignment\n");
    }
  }

  // The libraries log as they do in the service; here the report says it all.
  logging::SetSink([](std::string_view) {});

  poscheck::RunOptions run;
  run.send = options.send;
  const poscheck::Report report = poscheck::Run(run);

  const bool colour = ::isatty(STDOUT_FILENO) == 1 && std::getenv("NO_COLOR") == nullptr;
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
