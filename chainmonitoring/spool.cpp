#include "chainmonitoring/spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <random>
#include <system_error>

#include "chainmonitoring/chainmonitoring.h"
#include "pkg/fdio/write_all.h"
#include "pkg/logging/logger.h"
#include "pkg/stringutil/sprintf.h"

namespace chainmonitoring {
namespace {

std::uint32_t randomNumber() {
  thread_local std::mt19937 rng{std::random_device{}()};
  return static_cast<std::uint32_t>(rng());
}

void trace(const char* format, std::size_t count, const std::string& a) {
  if (logging::Enabled(logging::Level::Trace)) {
    logging::Root().Logf(logging::Level::Trace, format, static_cast<int>(count), a.c_str());
  }
}

void traceMove(const char* format, const std::string& from, const std::string& to) {
  if (logging::Enabled(logging::Level::Trace)) {
    logging::Root().Logf(logging::Level::Trace, format, from.c_str(), to.c_str());
  }
}

}  // namespace

void TempFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string tempDir() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

errors::Result<TempFile> createTempFile(const std::string& baseName) {
  std::string prefix = tempDir();
  if (prefix.back() != '/') prefix += '/';
  prefix += baseName;
  int err = EEXIST;
  for (int attempt = 0; attempt < 10000 && err == EEXIST; ++attempt) {
    std::string path = prefix + std::to_string(randomNumber());
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return TempFile(fd, std::move(path));
    err = errno;
  }
  return errors::Error(stringutil::Sprintf("open %s*: %s", prefix.c_str(),
                                           std::generic_category().message(err).c_str()));
}

errors::Result<void> writeLine(int outFile, const std::string& line) {
  std::string buf = line;
  buf += '\n';
  if (errors::Result<void> w = fdio::WriteAll(outFile, buf); !w) {
    return errors::Error::WithCause("failed to write line to spool file", std::move(w).error());
  }
  return {};
}

errors::Result<void> writeLines(int outFile, const Lineable& lineable) {
  for (const std::string& line : lineable.getLines()) {
    if (errors::Result<void> r = writeLine(outFile, line); !r) return r;
  }
  return {};
}

errors::Result<void> writeLinesWithTime(int outFile, const Lineable& lineable, Time timestamp) {
  for (const std::string& line : lineable.getLines()) {
    if (errors::Result<void> r = writeLine(outFile, timestampLine(line, timestamp)); !r) return r;
  }
  return {};
}

std::string getChainMonitoringTimestamp(Time t) {
  const std::time_t secs = static_cast<std::time_t>(
      std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count());
  std::tm tm{};
  localtime_r(&secs, &tm);
  return stringutil::Sprintf("%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                             tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string timestampLine(const std::string& line, Time t) {
  return getChainMonitoringTimestamp(t) + " " + line;
}

errors::Result<void> ChainMonitoring::flush() {
  if (errors::Result<void> r = flushMetrics(); !r) return r;
  return flushStats();
}

errors::Result<void> ChainMonitoring::flushMetrics() {
  errors::Result<TempFile> tmp = createTempFile(getMetricsSpoolFileName());
  if (!tmp) {
    return errors::Error::WithCause("failed to create temporary generic metrics spool file",
                                    tmp.error());
  }
  (void)writeLine(tmp->Fd(), kMetricsHeader);
  const std::string target = GetMetricsSpoolFilePath();

  std::lock_guard lock(metricsLock);
  trace("Flushing %d Chain Monitoring generic metrics to %s", metrics.size(), tmp->Path());
  for (const auto& entry : metrics) {
    // A write failure ends this entry's lines; the next entry is still written.
    if (const auto* lineable = dynamic_cast<const Lineable*>(entry.get())) {
      (void)writeLines(tmp->Fd(), *lineable);
    }
  }
  tmp->Close();

  traceMove("Moving temporary generic metrics spool file from %s to %s", tmp->Path(), target);
  if (errors::Result<void> r = moveOrCopyFile(tmp->Path(), target); !r) {
    return errors::Error::WithCause(
        "failed to move or copy temporary generic metrics spool file to spool directory",
        r.error());
  }
  return {};
}

errors::Result<void> ChainMonitoring::flushStats() {
  errors::Result<TempFile> tmp = createTempFile(getStatsSpoolFileName());
  if (!tmp) {
    return errors::Error::WithCause("failed to create temporary stats spool file", tmp.error());
  }
  (void)writeLine(tmp->Fd(), kStatsHeader);
  (void)writeLine(tmp->Fd(), kStatsFormat);
  const std::string target = GetStatsSpoolFilePath();

  std::lock_guard lock(statsLock);
  trace("Flushing %d Chain Monitoring stats to %s", stats.size(), tmp->Path());
  // One reading of the clock: all lines of one file carry the same timestamp.
  const Time now = std::chrono::system_clock::now();
  for (const auto& entry : stats) {
    if (const auto* lineable = dynamic_cast<const Lineable*>(entry.get())) {
      (void)writeLinesWithTime(tmp->Fd(), *lineable, now);
    }
  }
  tmp->Close();

  traceMove("Moving temporary stats spool file from %s to %s", tmp->Path(), target);
  if (errors::Result<void> r = moveOrCopyFile(tmp->Path(), target); !r) {
    return errors::Error::WithCause(
        "failed to move or copy temporary stats spool file to spool directory", r.error());
  }
  return {};
}

}  // namespace chainmonitoring
