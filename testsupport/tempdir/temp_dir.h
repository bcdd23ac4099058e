// TempDir: a fresh directory for one test or benchmark, removed with all it holds when the object
// goes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace position::tempdir {

class TempDir {
 public:
  // A new directory "<base>/<prefix>-XXXXXX", mode 0700; throws when it cannot be made. `base` is
  // /tmp unless given (to place it on a chosen file system); TMPDIR is not read, since tests set it
  // for the code they drive.
  explicit TempDir(const std::string& prefix = "position-test",
                   const std::filesystem::path& base = "/tmp");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Writes `content` to the file `name` in the directory, replacing it.
  void Write(const std::string& name, const std::string& content) const;
  // Lets every user search and read the directory (mode 0755), for tests that give up root.
  void OpenToAll() const;

 private:
  std::string path_;
};

// The whole content of a file, byte for byte; nothing when it cannot be opened.
std::optional<std::string> ReadFile(const std::filesystem::path& path);

}  // namespace position::tempdir
