// Writing the spool files: each file is first written whole into a new temporary file (created
// exclusively, owner read and write only) and then moved into the spool directory in one step, or
// copied there where a move is not possible.
#pragma once

#include <string>
#include <utility>

#include "shared/errors/result.h"

namespace position::chainmonitoring {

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

// A new file in `directory` named "." `baseName` followed by a random decimal number of up to ten
// digits, created exclusively with mode 0600 (a name that exists is never reused). The leading dot
// hides it from the Checkmk agent, which reads the regular, non-hidden files directly in its spool
// directory, so `directory` may be the spool directory itself.
errors::Result<TempFile> CreateTempFile(const std::string& directory, const std::string& baseName);

// `line` and a line feed; "failed to write line to spool file" on failure.
errors::Result<void> WriteLine(int outFile, const std::string& line);

// Puts the finished file `source` at `destination`: renamed in one step, replacing what is there,
// or, where a rename is not possible (another file system), copied over the destination in place.
// The source never outlives the call: after a copy, or when both ways failed, it is removed, so
// that failed or copied flushes do not pile up in the temporary directory. A copy that breaks off
// is an error.
errors::Result<void> MoveOrCopyFile(const std::string& source, const std::string& destination);

}  // namespace position::chainmonitoring
