// Writing the spool files: each file is first written whole into a new temporary file (in TMPDIR,
// else /tmp; created exclusively, owner read and write only) and then moved into the spool
// directory in one step, or copied there where a move is not possible.
#pragma once

#include <string>
#include <utility>

#include "chainmonitoring/metrics.h"
#include "chainmonitoring/util.h"
#include "pkg/errors/result.h"

namespace chainmonitoring {

inline constexpr const char* kMetricsHeader = "<<<vo_generic_metrics>>>";
inline constexpr const char* kStatsHeader = "<<<stats>>>";
inline constexpr const char* kStatsFormat = "FORMAT=MLF1";

// A temporary file made for one spool file: open for writing, closed when the object goes.
class TempFile {
 public:
  TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  TempFile(TempFile&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile() { Close(); }

  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }
  void Close();

 private:
  int fd_;
  std::string path_;
};

// The system's temporary directory: TMPDIR, or /tmp when it is unset or empty.
std::string TempDirectory();

// A new file in TempDirectory() named "." `baseName` followed by a random decimal number of up to
// ten digits, created exclusively with mode 0600 (a name that exists is never reused). The leading
// dot hides it from the Checkmk agent, which reads the regular, non-hidden files directly in its
// spool directory, so TMPDIR may be the spool directory itself.
errors::Result<TempFile> CreateTempFile(const std::string& baseName);

// Writes each line of `lineable`, in order; stops at the first failure and returns it.
errors::Result<void> WriteLines(int outFile, const Lineable& lineable);
// The same, each line preceded by the timestamp text of `timestamp` and a blank.
errors::Result<void> WriteLinesWithTime(int outFile, const Lineable& lineable, Time timestamp);
// `line` and a line feed; "failed to write line to spool file" on failure.
errors::Result<void> WriteLine(int outFile, const std::string& line);

// `t` in local time as "2023-06-27 16:16:57": date and time to the second, no fraction, no zone.
std::string GetChainMonitoringTimestamp(Time t);
// The timestamp text of `t`, a blank and `line`.
std::string TimestampLine(const std::string& line, Time t);

}  // namespace chainmonitoring
