/*
 * Wraps a directory made by mkdtemp, whose path the object keeps and removes recursively on
 * destruction. Write and OpenToAll act inside it, and ReadFile reads any path.
 */
#include "testsupport/tempdir/temp_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace position::tempdir {

TempDir::TempDir(const std::string& prefix, const std::filesystem::path& base) {
  // mkdtemp replaces the six X characters in place, so pattern then holds the created path.
  std::string pattern = (base / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
  }
  path_ = std::move(pattern);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
  std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(const std::string& name, const std::string& content) const {
  std::ofstream out(*this / name, std::ios::binary | std::ios::trunc);
  out << content;
  // The flush makes write errors visible here rather than being lost when the stream closes.
  if (!out.flush()) throw std::runtime_error("cannot write " + (*this / name));
}

void TempDir::OpenToAll() const {
  if (::chmod(path_.c_str(), 0755) != 0) {
    throw std::runtime_error("chmod " + path_ + ": " + std::strerror(errno));
  }
}

std::optional<std::string> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives nullopt; an empty file gives "".
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace position::tempdir
