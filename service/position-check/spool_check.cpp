// Spool: the monitoring agent's folder exists and a file can be written and moved into it the way
// the service writes its metric files (a temporary file first, then a move or copy).
#include <unistd.h>

#include <filesystem>

#include "service/position-check/checks.h"
#include "shared/chainmonitoring/spool.h"

namespace position::poscheck {

Row CheckSpool(const Places& places, const std::string& tempDirectory) {
  const std::string& dir = places.spoolDir;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    return Failed("spool", "the spool folder " + dir +
                               " does not exist: install the Checkmk agent or create the folder")
        .With("folder", dir);
  }
  auto tmp = chainmonitoring::CreateTempFile(tempDirectory, "position-check");
  if (!tmp) {
    return Failed("spool", "cannot create a temporary file in " + tempDirectory + " (" +
                               tmp.error().Text() + "): check TMPDIR")
        .With("folder", dir);
  }
  if (auto w = chainmonitoring::WriteLine(tmp->Fd(), chainmonitoring::kMetricsHeader); !w) {
    ::unlink(tmp->Path().c_str());
    return Failed("spool", "cannot write a temporary file (" + w.error().Text() + ")")
        .With("folder", dir);
  }
  tmp->Close();
  // A dot file, removed at once: the agent never reports it.
  const std::string target = dir + "/.position-check-" + std::to_string(::getpid());
  auto moved = chainmonitoring::MoveOrCopyFile(tmp->Path(), target);
  ::unlink(tmp->Path().c_str());
  if (!moved) {
    return Failed("spool", "cannot move a file into " + dir + " (" + moved.error().Text() +
                               "): check the folder's owner and permissions")
        .With("folder", dir);
  }
  ::unlink(target.c_str());
  return Ok("spool", "a file was written and moved into " + dir).With("folder", dir);
}

}  // namespace position::poscheck
