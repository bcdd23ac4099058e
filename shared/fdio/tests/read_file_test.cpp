// Bounded whole reads of real files: the limit holds whatever the file's size says, and what is
// not a regular file is refused at once instead of waited on.
#include "shared/fdio/read_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "testsupport/tempdir/temp_dir.h"

namespace position::fdio {
namespace {

constexpr std::size_t kMax = 1000;

TEST(ReadRegularFile, HoldsToTheLimitAndRefusesWhatIsNoFile) {
  struct Case {
    const char* what;
    // Makes the entry at the path in a fresh folder, or returns a path of its own.
    std::function<std::string(const tempdir::TempDir&, const std::string&)> make;
    std::string content;  // when read
    std::string error;    // when refused, with {path} for the path
    errors::Kind kind = errors::Kind::kNone;
  };
  auto file = [](std::string content) {
    return [content](const tempdir::TempDir& dir, const std::string& path) {
      dir.Write("f", content);
      return path;
    };
  };
  const std::vector<Case> cases = {
      {"a file at the limit", file(std::string(kMax, 'a')), std::string(kMax, 'a'), ""},
      {"an empty file", file(""), "", ""},
      {"one byte over the limit", file(std::string(kMax + 1, 'a')), "",
       "read {path}: more than 1000 bytes", errors::Kind::kTooLarge},
      // Its size says 0; what it holds is counted as it is read.
      {"a /proc file",
       [](const tempdir::TempDir&, const std::string&) { return std::string("/proc/self/maps"); },
       "", "read {path}: more than 1000 bytes", errors::Kind::kTooLarge},
      {"a FIFO without a writer",
       [](const tempdir::TempDir&, const std::string& path) {
         EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
         return path;
       },
       "", "read {path}: not a regular file", errors::Kind::kNotRegularFile},
      {"a directory",
       [](const tempdir::TempDir&, const std::string& path) {
         std::filesystem::create_directory(path);
         return path;
       },
       "", "read {path}: Is a directory"},
      {"nothing there", [](const tempdir::TempDir&, const std::string& path) { return path; }, "",
       "open {path}: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tempdir::TempDir dir;
    const std::string path = c.make(dir, dir / "f");
    const errors::Result<std::string> got = ReadRegularFile(path, kMax);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().Text();
      EXPECT_EQ(*got, c.content);
      continue;
    }
    ASSERT_FALSE(got.has_value());
    std::string want = c.error;
    want.replace(want.find("{path}"), 6, path);
    EXPECT_EQ(got.error().Text(), want);
    EXPECT_EQ(got.error().Kind(), c.kind);
  }
}

}  // namespace
}  // namespace position::fdio
