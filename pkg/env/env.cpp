#include "pkg/env/env.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "pkg/fdio/write_all.h"
#include "pkg/stringutil/text_case.h"

namespace env {
namespace {

std::mutex cleanupsMutex;
std::vector<std::function<void()>> cleanups;  // guarded by cleanupsMutex; oldest first

// A configuration error that the service cannot run with: the clean-ups run, newest first, then
// the message and exit status 2. The process ends without running static destructors, as other
// tasks may still be using what they would tear down.
[[noreturn]] void ExitOnBadSetting(const std::string& message) {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard lock(cleanupsMutex);
    due.swap(cleanups);
  }
  for (auto it = due.rbegin(); it != due.rend(); ++it) (*it)();
  (void)fdio::WriteAll(STDERR_FILENO, message);
  std::_Exit(2);
}

}  // namespace

std::string GetEnvOrDefault(const std::string& varName, const std::string& defaultValue) {
  const char* value = std::getenv(varName.c_str());
  return value != nullptr ? std::string(value) : defaultValue;
}

std::optional<bool> ParseBool(std::string_view text) {
  const std::string upper = stringutil::ToUpper(std::string(text));
  const std::string_view word = stringutil::TrimSpace(upper);
  if (word == "YES" || word == "TRUE" || word == "1") return true;
  if (word == "NO" || word == "FALSE" || word == "0") return false;
  return std::nullopt;
}

bool GetEnvOrDefaultBool(const std::string& varName, bool defaultValue) {
  if (const std::optional<bool> value =
          ParseBool(GetEnvOrDefault(varName, defaultValue ? "YES" : "NO"))) {
    return *value;
  }
  ExitOnBadSetting("Found wrong value for " + varName + ". Expected YES, NO, TRUE, FALSE\n");
}

void AddExitCleanup(std::function<void()> cleanup) {
  std::lock_guard lock(cleanupsMutex);
  cleanups.push_back(std::move(cleanup));
}

errors::Result<std::optional<std::chrono::nanoseconds>> GetEnvDuration(const std::string& varName) {
  const char* value = std::getenv(varName.c_str());
  if (value == nullptr) return std::optional<std::chrono::nanoseconds>();
  auto parsed = ParseDuration(value);
  if (!parsed) return std::move(parsed).error();
  return std::optional(*parsed);
}

bool IsWex2() { return stringutil::ToUpper(GetEnvOrDefault("VESK_RSU_WEX2", "NO")) != "NO"; }

}  // namespace env
