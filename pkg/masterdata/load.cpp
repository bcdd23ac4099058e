#include "pkg/masterdata/load.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "pkg/logging/logger.h"
#include "pkg/masterdata/rsi_decode.h"
#include "pkg/stringutil/sprintf.h"

namespace masterdata {
namespace {

errors::Error SystemError(const char* op, const std::string& path, int err) {
  return errors::Error(stringutil::Sprintf("%s %s: %s", op, path.c_str(),
                                           std::generic_category().message(err).c_str()));
}

}  // namespace

// Any failure at open, fstat or read is returned as an error before content is returned.
errors::Result<std::string> ReadWholeFile(const std::string& path) {
  // O_NONBLOCK lets opening a FIFO return at once instead of waiting for a writer. O_NOCTTY keeps
  // a terminal from becoming the controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return SystemError("open", path, errno);
  // Closes fd on every return path below, including the error returns.
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};

  struct stat st {};
  if (::fstat(fd, &st) != 0) return SystemError("stat", path, errno);
  // A directory gets the EISDIR reason. Any other non-regular file, such as a FIFO or device, is
  // refused before any read.
  if (S_ISDIR(st.st_mode)) return SystemError("read", path, EISDIR);
  if (!S_ISREG(st.st_mode)) return errors::Error("read " + path + ": not a regular file");

  std::string content;
  // st_size is only a capacity hint. The loop reads until read returns 0, so a file that grows
  // meanwhile is still read whole.
  content.reserve(static_cast<std::size_t>(st.st_size));
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      // A read interrupted by a signal is retried rather than reported.
      if (errno == EINTR) continue;
      return SystemError("read", path, errno);
    }
    content.append(buf, static_cast<std::size_t>(n));
  }
  return content;
}

void LoadData(LoadedMasterdata& md, const MasterdataFile& file) {
  std::string_view name = file.name;
  // Only one leading slash is dropped, so dir "/d" and name "/f.xml" give "/d/f.xml" rather than
  // "/d//f.xml".
  if (!name.empty() && name.front() == '/') name.remove_prefix(1);
  ReadXml(md, file.dir + "/" + std::string(name));
}

void ReadXml(LoadedMasterdata& md, const std::string& path) {
  std::string content;
  // A failed read is logged and decoding goes ahead on empty content, so md.rsidata is replaced on
  // every call.
  if (errors::Result<std::string> read = ReadWholeFile(path); !read) {
    logging::Root().Errorf("could not load the masterdata file %s %s", path.c_str(),
                           read.error().Text().c_str());
  } else {
    logging::Root().Infof("Reading masterdata data %s", path.c_str());
    content = std::move(*read);
  }
  md.rsidata = DecodeRsi(content);
}

std::vector<RsiRecord> GpsRecords(const LoadedMasterdata& md, const std::string& rsu) {
  std::vector<RsiRecord> out;
  for (const RsiRecord& r : md.rsidata.rsiRecords) {
    // Both comparisons are exact and case-sensitive.
    if (r.rsu != rsu || r.type != "GPS") continue;
    RsiRecord gps = r;
    // For example, antenna "3" becomes "GNSS3". The source record in md is left unchanged.
    gps.antenna = "GNSS" + r.antenna;
    out.push_back(std::move(gps));
  }
  return out;
}

}  // namespace masterdata
