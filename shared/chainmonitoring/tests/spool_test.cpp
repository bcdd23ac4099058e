// The spool files on real directories: exact contents, replacement by rename, the copy across file
// systems, a missing spool directory, write failures and the temporary files.
#include "shared/chainmonitoring/spool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shared/chainmonitoring/chainmonitoring.h"
#include "shared/chainmonitoring/tests/fixture.h"
#include "testsupport/logcapture/log_capture.h"

namespace position::chainmonitoring_test {
namespace {

using namespace chainmonitoring;
using namespace std::chrono_literals;
using V = std::vector<std::string>;

const std::string kEmptyMetrics = "<<<vo_generic_metrics>>>\n";
const std::string kEmptyStats = "<<<stats>>>\nFORMAT=MLF1\n";

const Time k20230627 =
    Time((std::chrono::sys_days{std::chrono::year{2023} / 6 / 27} + 14h + 16min + 57s)
             .time_since_epoch());

TEST(Flush, ExactContentAsValuesAreSet) {
  Spool s;
  ChainMonitoring& cm = s.cm;
  ASSERT_TRUE(cm.Flush());
  EXPECT_EQ(s.Metrics(), kEmptyMetrics);
  EXPECT_EQ(s.Stats(), kEmptyStats);

  cm.SetGauge("FromRS_GNSS", "Latitude", 52.37);
  ASSERT_TRUE(cm.Flush());
  EXPECT_EQ(s.Metrics(), kEmptyMetrics + "position multi,gauge FromRS_GNSS,Latitude 52.4\n");

  // Set in another order than the file lists them.
  cm.SetGauge("SpeedOverGround", "Total", 87);
  cm.SetGauge("FromRS_GNSS", "Heading", 231.5);
  cm.SetGauge("FromRS_GNSS", "Longitude", 4.9);
  cm.SetTimestamp("FromRS_GNSS", "Current_DateTime", k20230627);
  ASSERT_TRUE(cm.Flush());
  EXPECT_EQ(s.Metrics(),
            "<<<vo_generic_metrics>>>\n"
            "position multi,timestamp FromRS_GNSS,Current_DateTime 1687875417\n"
            "position multi,gauge FromRS_GNSS,Heading 231.5\n"
            "position multi,gauge FromRS_GNSS,Latitude 52.4\n"
            "position multi,gauge FromRS_GNSS,Longitude 4.9\n"
            "position multi,gauge SpeedOverGround,Total 87.0\n");
  EXPECT_EQ(s.Stats(), kEmptyStats);

  // A new value replaces its line; the other lines keep their last values.
  cm.SetGauge("SpeedOverGround", "Total", 0);
  ASSERT_TRUE(cm.Flush());
  EXPECT_EQ(s.Metrics(),
            "<<<vo_generic_metrics>>>\n"
            "position multi,timestamp FromRS_GNSS,Current_DateTime 1687875417\n"
            "position multi,gauge FromRS_GNSS,Heading 231.5\n"
            "position multi,gauge FromRS_GNSS,Latitude 52.4\n"
            "position multi,gauge FromRS_GNSS,Longitude 4.9\n"
            "position multi,gauge SpeedOverGround,Total 0.0\n");
}

TEST(Flush, ReplacedByRenameOnTheSameFileSystem) {
  Spool s;
  ASSERT_EQ(DeviceOf(s.tmp.Path()), DeviceOf(s.dir.Path()));
  // An older spool file of another mode is replaced, not rewritten.
  {
    std::ofstream old(s.dir / "position.txt");
    old << "old content that is longer than the new one\n";
  }
  ::chmod((s.dir / "position.txt").c_str(), 0644);
  struct stat before {};
  ASSERT_EQ(::stat((s.dir / "position.txt").c_str(), &before), 0);

  ASSERT_TRUE(s.cm.Flush());
  EXPECT_EQ(s.Metrics(), kEmptyMetrics);
  EXPECT_EQ(FileMode(s.dir / "position.txt"), 0600);
  EXPECT_EQ(FileMode(s.dir / "position_stats.txt"), 0600);
  struct stat after {};
  ASSERT_EQ(::stat((s.dir / "position.txt").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(ListDir(s.tmp.Path()), V{});
  EXPECT_EQ(ListDir(s.dir.Path()), (V{"position.txt", "position_stats.txt"}));
}

// As the unit runs it: the temporary directory is the spool directory itself, so every flush
// replaces both files by rename (new inode, never a half-written file for the agent) and leaves no
// hidden temporary file.
TEST(Flush, TemporaryDirectoryIsTheSpoolDirectory) {
  TempDir dir;
  ChainMonitoring cm(SettingsFor(dir.Path(), dir.Path()));
  ino_t last = 0;
  for (int i = 0; i < 3; ++i) {
    cm.SetGauge("SpeedOverGround", "Total", i);
    ASSERT_TRUE(cm.Flush());
    EXPECT_EQ(
        ReadFile(dir / "position.txt"),
        kEmptyMetrics + "position multi,gauge SpeedOverGround,Total " + std::to_string(i) + ".0\n");
    struct stat now {};
    ASSERT_EQ(::stat((dir / "position.txt").c_str(), &now), 0);
    EXPECT_NE(now.st_ino, last);
    last = now.st_ino;
    EXPECT_EQ(ListDir(dir.Path()), (V{"position.txt", "position_stats.txt"}));
  }

  // A spool file that cannot be replaced (a directory in its place): the flush fails and its
  // temporary file does not stay behind in the spool directory either.
  std::filesystem::remove(dir / "position_stats.txt");
  std::filesystem::create_directory(dir / "position_stats.txt");
  ASSERT_FALSE(cm.Flush());
  EXPECT_EQ(ListDir(dir.Path()), (V{"position.txt", "position_stats.txt"}));
}

// /dev/shm is a tmpfs here, another file system than /tmp: the rename fails and the spool file is
// rewritten in place by a copy.
TEST(Flush, CopiedAcrossFileSystemsAndTheTemporaryFileRemoved) {
  Spool s("/dev/shm");
  ASSERT_NE(DeviceOf(s.tmp.Path()), DeviceOf(s.dir.Path()));
  {
    std::ofstream old(s.dir / "position.txt");
    old << "old content that is longer than the new one\n";
  }
  ::chmod((s.dir / "position.txt").c_str(), 0640);
  struct stat before {};
  ASSERT_EQ(::stat((s.dir / "position.txt").c_str(), &before), 0);

  s.cm.SetGauge("SpeedOverGround", "Total", 87.26);
  ASSERT_TRUE(s.cm.Flush());
  EXPECT_EQ(s.Metrics(), kEmptyMetrics + "position multi,gauge SpeedOverGround,Total 87.3\n");
  EXPECT_EQ(s.Stats(), kEmptyStats);
  EXPECT_EQ(FileMode(s.dir / "position.txt"), 0640);  // kept: rewritten in place
  struct stat after {};
  ASSERT_EQ(::stat((s.dir / "position.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  // A file the copy creates gets 0666 less the file-mode mask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(FileMode(s.dir / "position_stats.txt"), static_cast<int>(0666 & ~mask));
  EXPECT_EQ(ListDir(s.tmp.Path()), V{});

  // Every later flush cleans up after itself too.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s.cm.Flush());
  EXPECT_EQ(ListDir(s.tmp.Path()), V{});
}

TEST(Flush, MissingSpoolDirectoryAtFlushTime) {
  Spool s;
  std::filesystem::remove_all(s.dir.Path());
  const auto r = s.cm.Flush();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(),
            "failed to move or copy temporary generic metrics spool file to spool directory");
  ASSERT_NE(r.error().Cause(), nullptr);
  EXPECT_EQ(r.error().Cause()->Text(),
            "open " + s.dir / "position.txt" + ": No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(s.dir.Path()));
  EXPECT_EQ(ListDir(s.tmp.Path()), V{});

  // The statistics file alone fails with its own text.
  std::filesystem::create_directory(s.dir.Path());
  std::filesystem::create_directory(s.dir / "position_stats.txt");
  const auto stats = s.cm.Flush();
  ASSERT_FALSE(stats);
  EXPECT_EQ(stats.error().Text(),
            "failed to move or copy temporary stats spool file to spool directory");
  EXPECT_EQ(s.Metrics(), kEmptyMetrics);
  EXPECT_EQ(ListDir(s.tmp.Path()), V{});
}

// Lines that cannot be written (here: a temporary directory on a full file system) are logged,
// once at error level and then de-duplicated; the flush goes on and moves what it wrote.
TEST(Flush, WriteFailuresAreLogged) {
  TempDir spool;
  const std::string outcome = RunInPrivateMountNamespace([&]() -> std::string {
    TempDir full;
    if (::mount("tmpfs", full.Path().c_str(), "tmpfs", 0, "size=4k") != 0) return "mount failed";
    {
      std::ofstream filler(full / "filler");
      filler << std::string(4096, 'x');
    }
    logcapture::LogCapture log(logging::Level::Debug);
    ChainMonitoring cm(SettingsFor(spool.Path(), full.Path()));
    cm.SetGauge("SpeedOverGround", "Total", 87);
    std::string out;
    for (int i = 0; i < 3; ++i) {
      const auto r = cm.Flush();
      out += r ? "ok;" : r.error().Text() + ";";
    }
    for (const auto& r : log.Records()) {
      if (r.Message().find("Failed to write Chain Monitoring spool file") == std::string::npos) {
        continue;
      }
      out += r.Level() + " " + r.Message() + " [" + r.Get("error") + "] " + r.Get("file") + ";";
    }
    ::umount(full.Path().c_str());
    return out;
  });
  const std::string cause = "failed to write line to spool file: No space left on device";
  const auto line = [&](const std::string& level, const std::string& message,
                        const std::string& file) {
    return level + " " + message + " [" + cause + "] " + spool / file + ";";
  };
  const std::string repeat = "[Failed to write Chain Monitoring spool file]";
  // Six failures, the metrics and the statistics file in turn: the first at error level, the
  // second not at all, then debug lines, and the fifth repeat at warning level.
  EXPECT_EQ(outcome,
            "ok;ok;ok;" +
                line("error", "Failed to write Chain Monitoring spool file", "position.txt") +
                line("debug", "(repeated 2x) " + repeat, "position.txt") +
                line("debug", "(repeated 3x) " + repeat, "position_stats.txt") +
                line("debug", "(repeated 4x) " + repeat, "position.txt") +
                line("warning", "(repeated 5x) " + repeat, "position_stats.txt"));
}

TEST(Flush, TemporaryFileCannotBeMade) {
  TempDir dir, tmp;
  ChainMonitoring cm(SettingsFor(dir.Path(), tmp / "missing"));
  const auto r = cm.Flush();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "failed to create temporary generic metrics spool file");
  ASSERT_NE(r.error().Cause(), nullptr);
  EXPECT_EQ(r.error().Cause()->Text(),
            "open " + tmp / "missing/.position.txt" + "*: No such file or directory");
  EXPECT_EQ(ListDir(dir.Path()), V{});
}

TEST(Flush, TraceMessages) {
  Spool s;
  s.cm.SetGauge("A", "", 1);
  logcapture::LogCapture log(logging::Level::Trace);
  ASSERT_TRUE(s.cm.Flush());
  const auto records = log.Records();
  ASSERT_EQ(records.size(), 4u);
  const std::string prefix = s.tmp / ".position.txt";
  EXPECT_EQ(
      records[0].Message().rfind("Flushing 1 Chain Monitoring generic metrics to " + prefix, 0),
      0u);
  EXPECT_EQ(
      records[1].Message().rfind("Moving temporary generic metrics spool file from " + prefix, 0),
      0u);
  EXPECT_NE(records[1].Message().find(" to " + s.dir / "position.txt"), std::string::npos);
  EXPECT_EQ(records[2].Message().rfind(
                "Flushing 0 Chain Monitoring stats to " + s.tmp / ".position_stats.txt", 0),
            0u);
  EXPECT_EQ(records[3].Message().rfind("Moving temporary stats spool file from ", 0), 0u);
}

TEST(TempFile, ExclusiveOwnerOnlyHiddenAndNamedAfterTheSpoolFile) {
  TempDir tmp;
  auto a = CreateTempFile(tmp.Path() + "/", "position.txt");
  auto b = CreateTempFile(tmp.Path(), "position.txt");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->Path(), b->Path());
  for (const TempFile* f : {&*a, &*b}) {
    const std::string name = std::filesystem::path(f->Path()).filename();
    // A dot, the spool file's name, then the digits.
    ASSERT_EQ(name.rfind(".position.txt", 0), 0u) << name;
    const std::string digits = name.substr(13);
    EXPECT_GE(digits.size(), 1u);
    EXPECT_LE(digits.size(), 10u);
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << name;
    EXPECT_EQ(FileMode(f->Path()), 0600);
    EXPECT_EQ(std::filesystem::path(f->Path()).parent_path(), tmp.Path());
  }
}

TEST(MoveOrCopyFile, RenameCopyAndFailure) {
  TempDir a, shm("chainmonitoring-test", "/dev/shm");
  const auto write = [](const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  };
  write(a / "src", "one");
  ASSERT_TRUE(MoveOrCopyFile(a / "src", a / "dst"));
  EXPECT_EQ(ReadFile(a / "dst"), "one");
  EXPECT_FALSE(std::filesystem::exists(a / "src"));

  write(shm / "src", "two");
  ASSERT_TRUE(MoveOrCopyFile(shm / "src", a / "dst"));
  EXPECT_EQ(ReadFile(a / "dst"), "two");
  EXPECT_FALSE(std::filesystem::exists(shm / "src"));

  const auto missingSource = MoveOrCopyFile(a / "none", a / "dst");
  ASSERT_FALSE(missingSource);
  EXPECT_EQ(missingSource.error().Text(), "open " + a / "none" + ": No such file or directory");

  write(shm / "src", "three");
  const auto missingDir = MoveOrCopyFile(shm / "src", a / "no/dst");
  ASSERT_FALSE(missingDir);
  EXPECT_EQ(missingDir.error().Text(), "open " + a / "no/dst" + ": No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(shm / "src"));
}

// A copy that breaks off (the destination's file system is full) is reported, not taken for a
// success; the temporary file is removed all the same. Runs in a private mount namespace with a
// one-page tmpfs as the spool directory.
TEST(MoveOrCopyFile, ACopyThatBreaksOffIsAnError) {
  TempDir full, src;
  const std::string out = RunInPrivateMountNamespace([&] {
    if (::mount("tmpfs", full.Path().c_str(), "tmpfs", 0, "size=4k") != 0)
      return std::string("mount");
    std::ofstream(full / "filler", std::ios::binary) << std::string(4096, 'x');
    std::ofstream(src / "tmp", std::ios::binary) << std::string(8192, 'y');
    const auto r = MoveOrCopyFile(src / "tmp", full / "position.txt");
    std::string report = r ? "ok" : r.error().Text();
    report += std::filesystem::exists(src / "tmp") ? " source kept" : " source removed";
    return report;
  });
  EXPECT_EQ(out, "write " + full / "position.txt" + ": No space left on device source removed");
}

}  // namespace
}  // namespace position::chainmonitoring_test
