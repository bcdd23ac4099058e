// The scratch directory: fresh and private, written to, and gone with everything in it.
#include "testsupport/tempdir/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace position::tempdir {
namespace {

namespace fs = std::filesystem;

// Returns the permission bits including setuid, setgid and sticky (07777), or -1 when stat fails,
// so a missing path never matches an expected mode.
int ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

TEST(TempDir, IsFreshPrivateAndGoneWithItsContent) {
  std::string path;
  {
    TempDir a("temp-dir-test");
    // Two directories with the same prefix must get different names.
    TempDir b("temp-dir-test");
    path = a.Path();
    EXPECT_NE(a.Path(), b.Path());
    EXPECT_TRUE(fs::path(path).filename().string().starts_with("temp-dir-test-"));
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_TRUE(fs::is_empty(path));
    // mkdtemp creates the directory with mode 0700.
    EXPECT_EQ(ModeOf(path), 0700);

    a.Write("f.txt", "one");
    // The second Write replaces the first, so the file reads "two", not "onetwo".
    a.Write("f.txt", "two");
    // Nested content checks that the destructor removes the directory recursively.
    fs::create_directories(a / "sub/deeper");
    std::ofstream(a / "sub/deeper/g") << "x";
    std::stringstream content;
    content << std::ifstream(a / "f.txt").rdbuf();
    EXPECT_EQ(content.str(), "two");

    a.OpenToAll();
    EXPECT_EQ(ModeOf(path), 0755);
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(TempDir, LiesUnderTheChosenBase) {
  TempDir base("temp-dir-base");
  // The outer directory's path is passed as the base for the inner one.
  TempDir inner("inner", base.Path());
  EXPECT_EQ(fs::path(inner.Path()).parent_path(), fs::path(base.Path()));
}

TEST(ReadFile, GivesEveryByteOrNothing) {
  TempDir dir("read-file");
  // The length 16 is given explicitly so the embedded NUL and the 0xFF byte are kept; built from a
  // plain C string, the text would stop at the NUL.
  const std::string bytes("line one\r\n\0\xff end", 16);
  dir.Write("f", bytes);
  EXPECT_EQ(ReadFile(dir / "f"), bytes);
  dir.Write("empty", "");
  EXPECT_EQ(ReadFile(dir / "empty"), "");
  // A missing file gives nullopt, which differs from the empty string above.
  EXPECT_EQ(ReadFile(dir / "missing"), std::nullopt);
}

TEST(TempDir, ThrowsWhenTheBaseIsMissing) {
  // mkdtemp fails because the parent directory does not exist, and the constructor throws.
  EXPECT_THROW(TempDir("x", "/nonexistent-temp-dir-base"), std::runtime_error);
}

}  // namespace
}  // namespace position::tempdir
