#include "chainmonitoring/spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <random>
#include <system_error>

#include "chainmonitoring/chainmonitoring.h"
#include "pkg/fdio/write_all.h"
#include "pkg/logging/logger.h"
#include "pkg/stringutil/sprintf.h"

namespace chainmonitoring {
namespace {

std::uint32_t RandomNumber() {
  thread_local std::mt19937 rng{std::random_device{}()};
  return static_cast<std::uint32_t>(rng());
}

void Trace(const char* format, std::size_t count, const std::string& a) {
  if (logging::Enabled(logging::Level::Trace)) {
    logging::Root().Logf(logging::Level::Trace, format, static_cast<int>(count), a.c_str());
  }
}

void TraceMove(const char* format, const std::string& from, const std::string& to) {
  if (logging::Enabled(logging::Level::Trace)) {
    logging::Root().Logf(logging::Level::Trace, format, from.c_str(), to.c_str());
  }
}

const logging::DupliSpec kWriteFailureDupliSpec{"spool", logging::Level::Error,
                                                logging::Level::Warning};

// The first line of a spool file that could not be written. The file is still moved into place
// with the lines that were written; the failure is logged, so that a full or failing disk shows.
class WriteFailure {
 public:
  void Note(errors::Result<void> written) {
    if (!written && !first_) first_ = std::move(written).error();
  }
  void Report(logging::LogDeduplicator& log, const std::string& spoolFile) const {
    if (!first_) return;
    // With the system's reason (a full disk, an I/O error) in the text.
    const errors::Error shown =
        first_->Cause() ? errors::Error::Wrap(*first_->Cause(), first_->Text()) : *first_;
    log.Log(logging::Root().WithError(shown).WithField("file", spoolFile), kWriteFailureDupliSpec,
            "Failed to write Chain Monitoring spool file");
  }

 private:
  std::optional<errors::Error> first_;
};

}  // namespace

void TempFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string TempDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

errors::Result<TempFile> CreateTempFile(const std::string& baseName) {
  std::string prefix = TempDirectory();
  if (prefix.back() != '/') prefix += '/';
  // Hidden: under the unit TMPDIR is the spool directory itself (so the rename stays on one mount),
  // and the Checkmk agent reads only the visible files there.
  prefix += '.';
  prefix += baseName;
  int err = EEXIST;
  for (int attempt = 0; attempt < 10000 && err == EEXIST; ++attempt) {
    std::string path = prefix + std::to_string(RandomNumber());
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return TempFile(fd, std::move(path));
    err = errno;
  }
  return errors::Error(stringutil::Sprintf("open %s*: %s", prefix.c_str(),
                                           std::generic_category().message(err).c_str()));
}

errors::Result<void> WriteLine(int outFile, const std::string& line) {
  std::string buf = line;
  buf += '\n';
  if (errors::Result<void> w = fdio::WriteAll(outFile, buf); !w) {
    return errors::Error::WithCause("failed to write line to spool file", std::move(w).error());
  }
  return {};
}

errors::Result<void> WriteLines(int outFile, const Lineable& lineable) {
  for (const std::string& line : lineable.GetLines()) {
    if (errors::Result<void> r = WriteLine(outFile, line); !r) return r;
  }
  return {};
}

errors::Result<void> WriteLinesWithTime(int outFile, const Lineable& lineable, Time timestamp) {
  for (const std::string& line : lineable.GetLines()) {
    if (errors::Result<void> r = WriteLine(outFile, TimestampLine(line, timestamp)); !r) return r;
  }
  return {};
}

std::string GetChainMonitoringTimestamp(Time t) {
  const std::time_t secs = static_cast<std::time_t>(
      std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count());
  std::tm tm{};
  localtime_r(&secs, &tm);
  return stringutil::Sprintf("%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                             tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string TimestampLine(const std::string& line, Time t) {
  return GetChainMonitoringTimestamp(t) + " " + line;
}

errors::Result<void> ChainMonitoring::Flush() {
  if (errors::Result<void> r = FlushMetrics(); !r) return r;
  return FlushStats();
}

errors::Result<void> ChainMonitoring::FlushMetrics() {
  errors::Result<TempFile> tmp = CreateTempFile(GetMetricsSpoolFileName());
  if (!tmp) {
    return errors::Error::WithCause("failed to create temporary generic metrics spool file",
                                    tmp.error());
  }
  const std::string target = GetMetricsSpoolFilePath();
  WriteFailure failure;
  failure.Note(WriteLine(tmp->Fd(), kMetricsHeader));

  // Written from a copy: a slow disk must not hold up the tasks that look up or add metrics.
  const std::vector<std::shared_ptr<Identifiable>> entries = Registry();
  Trace("Flushing %d Chain Monitoring generic metrics to %s", entries.size(), tmp->Path());
  for (const auto& entry : entries) {
    // A write failure ends this entry's lines; the next entry is still written.
    if (const auto* lineable = dynamic_cast<const Lineable*>(entry.get())) {
      failure.Note(WriteLines(tmp->Fd(), *lineable));
    }
  }
  tmp->Close();
  failure.Report(spoolLog_, target);

  TraceMove("Moving temporary generic metrics spool file from %s to %s", tmp->Path(), target);
  if (errors::Result<void> r = MoveOrCopyFile(tmp->Path(), target); !r) {
    return errors::Error::WithCause(
        "failed to move or copy temporary generic metrics spool file to spool directory",
        r.error());
  }
  return {};
}

errors::Result<void> ChainMonitoring::FlushStats() {
  errors::Result<TempFile> tmp = CreateTempFile(GetStatsSpoolFileName());
  if (!tmp) {
    return errors::Error::WithCause("failed to create temporary stats spool file", tmp.error());
  }
  const std::string target = GetStatsSpoolFilePath();
  WriteFailure failure;
  failure.Note(WriteLine(tmp->Fd(), kStatsHeader));
  failure.Note(WriteLine(tmp->Fd(), kStatsFormat));

  const std::vector<std::shared_ptr<Identifiable>> entries = StatsList();
  Trace("Flushing %d Chain Monitoring stats to %s", entries.size(), tmp->Path());
  // One reading of the clock: all lines of one file carry the same timestamp.
  const Time now = std::chrono::system_clock::now();
  for (const auto& entry : entries) {
    if (const auto* lineable = dynamic_cast<const Lineable*>(entry.get())) {
      failure.Note(WriteLinesWithTime(tmp->Fd(), *lineable, now));
    }
  }
  tmp->Close();
  failure.Report(spoolLog_, target);

  TraceMove("Moving temporary stats spool file from %s to %s", tmp->Path(), target);
  if (errors::Result<void> r = MoveOrCopyFile(tmp->Path(), target); !r) {
    return errors::Error::WithCause(
        "failed to move or copy temporary stats spool file to spool directory", r.error());
  }
  return {};
}

}  // namespace chainmonitoring
