#include "shared/chainmonitoring/spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <random>
#include <system_error>

#include "shared/chainmonitoring/chainmonitoring.h"
#include "shared/fdio/write_all.h"
#include "shared/logging/logger.h"
#include "shared/stringutil/sprintf.h"

namespace position::chainmonitoring {
namespace {

std::uint32_t RandomNumber() {
  thread_local std::mt19937 rng{std::random_device{}()};
  return static_cast<std::uint32_t>(rng());
}

errors::Error SystemError(const char* op, const std::string& path, int err) {
  return errors::Error(stringutil::Sprintf("%s %s: %s", op, path.c_str(),
                                           std::generic_category().message(err).c_str()));
}

// Removes a file when it goes out of scope.
struct RemoveOnExit {
  const std::string& path;
  ~RemoveOnExit() { ::unlink(path.c_str()); }
};

const logging::DupliSpec kWriteFailureDupliSpec{"spool", logging::Level::Error,
                                                logging::Level::Warning};

}  // namespace

void TempFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

errors::Result<TempFile> CreateTempFile(const std::string& directory, const std::string& baseName) {
  std::string prefix = directory;
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  // Hidden: under the unit the temporary directory is the spool directory itself (so the rename
  // stays on one mount), and the Checkmk agent reads only the visible files there.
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

errors::Result<void> MoveOrCopyFile(const std::string& source, const std::string& destination) {
  if (::rename(source.c_str(), destination.c_str()) == 0) return {};

  const RemoveOnExit removeSource{source};
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return SystemError("open", source, errno);
  const int out = ::open(destination.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return SystemError("open", destination, err);
  }

  std::optional<errors::Error> failure;
  char buf[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = SystemError("read", source, errno);
      break;
    }
    if (errors::Result<void> w = fdio::WriteAll(out, {buf, static_cast<std::size_t>(n)}); !w) {
      failure = errors::Error::Wrap(std::move(w).error(), "write " + destination);
      break;
    }
  }
  if (::close(out) != 0 && !failure) failure = SystemError("close", destination, errno);
  ::close(in);
  if (failure) return *failure;
  return {};
}

errors::Result<void> ChainMonitoring::Flush() {
  if (auto r = WriteSpoolFile("generic metrics", metricsFile_, {kMetricsHeader}, MetricLines());
      !r) {
    return r;
  }
  // The statistics file has no entries in this service; the agent expects its header.
  if (auto r = WriteSpoolFile("stats", statsFile_, {kStatsHeader, kStatsFormat}, {}); !r) return r;
  if (extraFile_.name.empty() || !settings_.extraFileLines) return {};
  return WriteSpoolFile("extra", extraFile_, {}, settings_.extraFileLines());
}

// `what` names the file in errors and trace lines. A line that cannot be written (a full disk)
// ends the writing; the file is still moved into place with the lines before it, and the failure
// is logged, so that a full or failing disk shows.
errors::Result<void> ChainMonitoring::WriteSpoolFile(const char* what, const SpoolFile& file,
                                                     const std::vector<std::string>& header,
                                                     const std::vector<std::string>& lines) {
  errors::Result<TempFile> tmp = CreateTempFile(settings_.tempDirectory, file.name);
  if (!tmp) {
    return errors::Error::WithCause(
        stringutil::Sprintf("failed to create temporary %s spool file", what), tmp.error());
  }
  const bool trace = logging::Enabled(logging::Level::Trace);
  if (trace) {
    logging::Root().Logf(logging::Level::Trace, "Flushing %d Chain Monitoring %s to %s",
                         static_cast<int>(lines.size()), what, tmp->Path().c_str());
  }
  errors::Result<void> written;
  for (const std::vector<std::string>* part : {&header, &lines}) {
    for (const std::string& line : *part) {
      if (written) written = WriteLine(tmp->Fd(), line);
    }
  }
  tmp->Close();
  if (!written) {
    // With the system's reason (a full disk, an I/O error) in the text.
    const errors::Error& e = written.error();
    const errors::Error shown = e.Cause() ? errors::Error::Wrap(*e.Cause(), e.Text()) : e;
    spoolLog_.Log(logging::Root().WithError(shown).WithField("file", file.path),
                  kWriteFailureDupliSpec, "Failed to write Chain Monitoring spool file");
  }

  if (trace) {
    logging::Root().Logf(logging::Level::Trace, "Moving temporary %s spool file from %s to %s",
                         what, tmp->Path().c_str(), file.path.c_str());
  }
  if (errors::Result<void> r = MoveOrCopyFile(tmp->Path(), file.path); !r) {
    return errors::Error::WithCause(
        stringutil::Sprintf("failed to move or copy temporary %s spool file to spool directory",
                            what),
        r.error());
  }
  return {};
}

}  // namespace position::chainmonitoring
