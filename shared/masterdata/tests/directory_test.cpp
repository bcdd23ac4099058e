// LoadGpsForRsu over real directories: which file is in force, which names are masterdata files,
// and what is logged when the directory or the chosen file cannot be used.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shared/masterdata/files.h"
#include "shared/masterdata/load.h"
#include "shared/masterdata/masterdata.h"
#include "shared/masterdata/tests/fixture.h"
#include "testsupport/logcapture/log_capture.h"

namespace position::masterdata_test {
namespace {

using masterdata::LoadGpsForRsu;

// How Make puts an entry into the directory; each kind gives the chosen path a different way to be
// read or refused.
enum class Kind { File, Directory, DanglingLink, LinkToFile, Fifo, Oversized };

struct Entry {
  std::string name;
  Kind kind = Kind::File;
  std::string itemNumber;  // the file's one GPS item for unit 4711 gets this number
};

// One row of the directory table: what the directory holds, which names the load must log as
// found, which one it must pick, how reading it ends, and the antennas it must return.
struct DirCase {
  std::string title;
  std::vector<Entry> entries;
  std::vector<std::string> found;  // names logged as found, in order
  std::string read;                // the name read; empty: nothing chosen, the path is "/"
  std::string readError;           // empty: read fine; else the failure, {path} for the path
  std::vector<std::string> want;   // antennas returned
};

// Replaces every occurrence, resuming the search after the inserted text so that text is not
// matched again; e.g. Replace("read {path}: x", "{path}", "/t/a") gives "read /t/a: x".
std::string Replace(std::string s, const std::string& what, const std::string& with) {
  for (std::size_t at = s.find(what); at != std::string::npos;
       at = s.find(what, at + with.size())) {
    s.replace(at, what.size(), with);
  }
  return s;
}

// The XML holds one GPS item for unit 4711 numbered itemNumber, which the table expects back as
// antenna "GNSS" plus that number (item "9" gives "GNSS9"). A failed ASSERT only leaves Make, so
// the case goes on with the entry missing.
void Make(const TempDir& dir, const Entry& e) {
  const std::string path = dir / e.name;
  const std::string xml = ItemsXml({{"4711", "GPS", e.itemNumber}});
  switch (e.kind) {
    case Kind::File:
      dir.Write(e.name, xml);
      break;
    case Kind::Directory:
      std::filesystem::create_directory(path);
      break;
    case Kind::DanglingLink:
      // The target nowhere.xml is never created, so the link dangles.
      std::filesystem::create_symlink(dir / "nowhere.xml", path);
      break;
    case Kind::LinkToFile:
      // The target's name does not match the masterdata pattern, so only the link is listed as
      // found.
      dir.Write("target-" + e.itemNumber, xml);
      // A relative target, resolved against the link's own directory.
      std::filesystem::create_symlink("target-" + e.itemNumber, path);
      break;
    case Kind::Fifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
      break;
    case Kind::Oversized:
      // A valid file padded past the limit (sparse: no disk space taken).
      dir.Write(e.name, xml);
      // Extends the file to one byte past kMaxFileBytes; the added bytes are zeros after the XML.
      ASSERT_EQ(::truncate(path.c_str(), masterdata::kMaxFileBytes + 1), 0);
      break;
  }
}

std::vector<std::string> Antennas(const std::vector<masterdata::RsiRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.antenna);
  return out;
}

// All names are built relative to today, so the expected choice holds on any day the test runs. In
// "found", names appear in name order, not creation order. In the first case all three share the
// first group, so that order is date order. In the third case "20190101" sorts before "20200101",
// and with equal effective dates it is the one read.
std::vector<DirCase> Cases() {
  const std::string y = RsiName(-1), lastMonth = RsiName(-30), tomorrow = RsiName(1);
  const std::string station = "20200101_GAV_STN_" + DateText(-1) + ".xml";
  const std::string vesk = "20200101_VESK_STN_" + DateText(-3) + ".xml";
  const std::string texts = "20200101_PUX_YOR_ALT_CEW_Teksten_" + DateText(-1) + ".xml";
  const std::string textsMl = "20200101_PUX_YOR_ALT_CEW_Teksten_ML_" + DateText(-1) + ".xml";
  // The failure expected when the chosen entry is a dangling link.
  const std::string noFile = "open {path}: No such file or directory";
  // An empty "read" means nothing was chosen: the load then reads "/", which fails with "Is a
  // directory". In the impossible-dates case only 20200229, a leap day, survives; 20230229 does
  // not.
  return {
      {"yesterday wins over last month, tomorrow is ignored",
       {{lastMonth, Kind::File, "2"}, {y, Kind::File, "1"}, {tomorrow, Kind::File, "3"}},
       // The effective date is the second group; names sort by the first, which is equal here.
       {lastMonth, y, tomorrow},
       y,
       "",
       {"GNSS1"}},
      {"only a file dated tomorrow: nothing in force, the path / is read",
       {{tomorrow, Kind::File, "3"}},
       {tomorrow},
       "",
       "read {path}: Is a directory",
       {}},
      {"same effective date: the first by name wins",
       {{RsiName(-1, "20200101"), Kind::File, "1"}, {RsiName(-1, "20190101"), Kind::File, "2"}},
       {RsiName(-1, "20190101"), RsiName(-1, "20200101")},
       RsiName(-1, "20190101"),
       "",
       {"GNSS2"}},
      {"wrong case, wrong digits, prefixes and suffixes are not masterdata files",
       {{"20200101_algemeen_RSI_" + DateText(-1) + ".xml", Kind::File, "1"},
        {"20200101_ALGEMEEN_RSI_" + DateText(-1) + ".XML", Kind::File, "2"},
        {"2020010_ALGEMEEN_RSI_" + DateText(-1) + ".xml", Kind::File, "3"},
        {"20200101_ALGEMEEN_RSI_" + DateText(-1).substr(1) + ".xml", Kind::File, "4"},
        {"x" + y, Kind::File, "5"},
        {y + ".bak", Kind::File, "6"},
        {"20200101_ALGEMEEN_RSI_" + DateText(-1) + "0.xml", Kind::File, "7"},
        {lastMonth, Kind::File, "9"}},
       {lastMonth},
       lastMonth,
       "",
       {"GNSS9"}},
      {"impossible dates are skipped; the folder's other files (stations, texts) are ignored",
       {{"20200101_ALGEMEEN_RSI_20231301.xml", Kind::File, "1"},
        {"20200101_ALGEMEEN_RSI_20230230.xml", Kind::File, "2"},
        {"20200101_ALGEMEEN_RSI_20230132.xml", Kind::File, "3"},
        {"20200101_ALGEMEEN_RSI_20230229.xml", Kind::File, "4"},
        {"20200101_ALGEMEEN_RSI_20230001.xml", Kind::File, "6"},
        {"20200101_ALGEMEEN_RSI_20230100.xml", Kind::File, "7"},
        {"20200101_ALGEMEEN_RSI_20200229.xml", Kind::File, "5"},
        {station, Kind::File, "8"},
        {vesk, Kind::File, "8"},
        {texts, Kind::File, "8"},
        {textsMl, Kind::File, "8"}},
       {"20200101_ALGEMEEN_RSI_20200229.xml"},
       "20200101_ALGEMEEN_RSI_20200229.xml",
       "",
       {"GNSS5"}},
      {"only other files: nothing in force",
       {{station, Kind::File, "8"}, {textsMl, Kind::File, "8"}},
       {},
       "",
       "read {path}: Is a directory",
       {}},
      {"a sub-directory with a matching name is a candidate like a file",
       {{y, Kind::Directory, ""}, {RsiName(-2), Kind::File, "2"}},
       {RsiName(-2), y},
       y,
       "read {path}: Is a directory",
       {}},
      {"a dangling symbolic link is chosen and cannot be read",
       {{y, Kind::DanglingLink, ""}, {lastMonth, Kind::File, "2"}},
       {lastMonth, y},
       y,
       noFile,
       {}},
      {"a FIFO is chosen and refused at once (no reader waits for a writer)",
       {{y, Kind::Fifo, ""}},
       {y},
       y,
       "read {path}: not a regular file",
       {}},
      {"a file over 64 MiB is refused without being read",
       {{y, Kind::Oversized, "1"}},
       {y},
       y,
       "read {path}: more than 67108864 bytes",
       {}},
      {"a symbolic link to a file is followed",
       {{y, Kind::LinkToFile, "7"}},
       {y},
       y,
       "",
       {"GNSS7"}},
  };
}

// Each case gets a fresh TempDir, so entries never carry over between rows.
TEST(LoadGpsForRsu, DirectoryTable) {
  for (const DirCase& c : Cases()) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    for (const Entry& e : c.entries) Make(dir, e);

    // At Debug the capture holds the info, debug and error lines compared below; Summary gives
    // each as "level: message".
    logcapture::LogCapture log(logging::Level::Debug);
    const auto records = LoadGpsForRsu(dir.Path(), "4711");
    EXPECT_EQ(Antennas(records), c.want);

    // The expected log is, in this order: the directory line, one debug line per found name, then
    // either the reading line or a single error line.
    std::vector<std::string> want = {"info: Loading masterdata from directory " + dir.Path()};
    for (const std::string& name : c.found) want.push_back("debug: Found masterdata file " + name);
    // With nothing chosen, the logged path is "/" itself, not a path inside the directory.
    const std::string path = c.read.empty() ? "/" : dir / c.read;
    if (c.readError.empty()) {
      want.push_back("info: Reading masterdata data " + path);
    } else {
      // The error line names the path, then the reason with {path} filled in, e.g. "error: could
      // not load the masterdata file /t/y open /t/y: No such file or directory".
      want.push_back("error: could not load the masterdata file " + path + " " +
                     Replace(c.readError, "{path}", path));
    }
    EXPECT_EQ(log.Summary(), want);
  }
}

// The given directory is joined to the file name unchanged, so a trailing slash yields "//" in the
// logged path while the file is still found and read.
TEST(LoadGpsForRsu, TrailingSlashGivesADoubledSeparator) {
  TempDir dir;
  dir.Write(RsiName(-1), ItemsXml({{"4711", "GPS", "2"}}));
  logcapture::LogCapture log(logging::Level::Trace);
  EXPECT_EQ(Antennas(LoadGpsForRsu(dir.Path() + "/", "4711")), std::vector<std::string>{"GNSS2"});
  // Exactly one such info line is expected.
  EXPECT_EQ(log.Count("info", "Reading masterdata data " + dir.Path() + "//" + RsiName(-1)), 1);
}

// A symbolic link given as the directory is followed; "real" is resolved relative to the link's
// parent.
TEST(LoadGpsForRsu, SymbolicLinkToTheDirectoryIsFollowed) {
  TempDir dir;
  std::filesystem::create_directory(dir / "real");
  dir.Write("real/" + RsiName(-1), ItemsXml({{"4711", "GPS", "1"}}));
  std::filesystem::create_directory_symlink("real", dir / "link");
  EXPECT_EQ(Antennas(LoadGpsForRsu(dir / "link", "4711")), std::vector<std::string>{"GNSS1"});
}

// A missing path, a plain file and a dangling link are each logged the same way as "does not
// exist", and each returns no records.
TEST(LoadGpsForRsu, UnusableDirectory) {
  TempDir dir;
  dir.Write("plain-file", "x");
  std::filesystem::create_symlink(dir / "gone", dir / "dangling");
  for (const std::string& path : {dir / "missing", dir / "plain-file", dir / "dangling"}) {
    SCOPED_TRACE(path);
    logcapture::LogCapture log(logging::Level::Debug);
    EXPECT_TRUE(LoadGpsForRsu(path, "4711").empty());
    EXPECT_EQ(log.Summary(),
              (std::vector<std::string>{"info: Loading masterdata from directory " + path,
                                        "error: directory " + path + " does not exist"}));
  }
}

// Root reads every file whatever its mode, so the permission cases run as the user nobody.
TEST(LoadGpsForRsu, UnreadableDirectoryAndFileForAnUnprivilegedUser) {
  // Lets nobody reach the subdirectories inside the temporary directory.
  TempDir dir;
  dir.OpenToAll();
  // Mode 0000 stops nobody from listing this directory at all.
  std::filesystem::create_directory(dir / "closed");
  ::chmod((dir / "closed").c_str(), 0000);
  std::filesystem::create_directory(dir / "open");
  ::chmod((dir / "open").c_str(), 0755);
  const std::string name = RsiName(-1);
  // Written while still privileged, then closed to everyone, so nobody can list "open" but cannot
  // open the file.
  dir.Write("open/" + name, ItemsXml({{"4711", "GPS", "1"}}));
  ::chmod((dir / ("open/" + name)).c_str(), 0000);

  // Results leave the child only as the returned string, so both outcomes and the log are
  // flattened into lines. The capture's scope ends before the return.
  const std::string out = RunAsNobody([&] {
    std::string lines;
    {
      logcapture::LogCapture log(logging::Level::Trace);
      const bool closedEmpty = LoadGpsForRsu(dir / "closed", "4711").empty();
      const bool fileEmpty = LoadGpsForRsu(dir / "open", "4711").empty();
      lines = std::string(closedEmpty ? "empty" : "records") + "\n" +
              (fileEmpty ? "empty" : "records") + "\n";
      for (const std::string& l : log.Summary()) lines += l + "\n";
    }
    return lines;
  });
  const std::string file = dir / ("open/" + name);
  // The closed directory stops before any file is listed. The open one lists the file and then
  // fails to open it, so no reading line appears.
  EXPECT_EQ(out,
            "empty\nempty\n"
            "info: Loading masterdata from directory " +
                dir / "closed" + "\n" + "error: directory " + dir / "closed" +
                " is not readable\n" + "info: Loading masterdata from directory " + dir / "open" +
                "\n" + "debug: Found masterdata file " + name + "\n" +
                "error: could not load the masterdata file " + file + " open " + file +
                ": Permission denied\n");
}

// Identify sets the effective time to midnight UTC of the name's date. At exactly that instant the
// earlier file is still the one in force. One nanosecond later the new one takes over. A day
// earlier no file is in force, and FileInForce returns an entry with an empty name and type
// Ignore.
TEST(FilterFiles, AFileIsInForceFromMidnightUtcOfItsDate) {
  using namespace std::chrono;
  const sys_days today{year{2023} / 6 / 27};
  masterdata::LoadedMasterdata md;
  md.files.push_back(masterdata::Identify("20200101_ALGEMEEN_RSI_20230626.xml", "d"));
  md.files.push_back(masterdata::Identify("20200101_ALGEMEEN_RSI_20230627.xml", "d"));
  ASSERT_EQ(md.files[1].effective, masterdata::Time{today});

  EXPECT_EQ(masterdata::FileInForce(md, masterdata::FileType::Rsi, today).name,
            "20200101_ALGEMEEN_RSI_20230626.xml");
  EXPECT_EQ(masterdata::FileInForce(md, masterdata::FileType::Rsi, today + nanoseconds{1}).name,
            "20200101_ALGEMEEN_RSI_20230627.xml");
  EXPECT_EQ(masterdata::FileInForce(md, masterdata::FileType::Rsi, today - days{1}).name, "");
  EXPECT_EQ(masterdata::FileInForce(md, masterdata::FileType::Rsi, today - days{1}).type,
            masterdata::FileType::Ignore);
}

// A name dated 0001-01-01 is identified as an RSI file, yet FileInForce never picks it. The next
// day's date is picked.
TEST(FilterFiles, AFileDatedTheFirstDayOfYearOneIsNeverInForce) {
  using namespace std::chrono;
  const sys_days now{year{2023} / 6 / 27};
  masterdata::LoadedMasterdata md;
  md.files.push_back(masterdata::Identify("20200101_ALGEMEEN_RSI_00010101.xml", "d"));
  ASSERT_EQ(md.files[0].type, masterdata::FileType::Rsi);
  EXPECT_EQ(masterdata::FileInForce(md, masterdata::FileType::Rsi, now).name, "");
  md.files.push_back(masterdata::Identify("20200101_ALGEMEEN_RSI_00010102.xml", "d"));
  EXPECT_EQ(masterdata::FileInForce(md, masterdata::FileType::Rsi, now).name,
            "20200101_ALGEMEEN_RSI_00010102.xml");
}

// Identify always copies the directory. A name that is not an RSI file, or has an impossible date,
// comes back with an empty name, type Ignore and kNoEffectiveDate.
TEST(Identify, RsiFilesAndTheirEffectiveDates) {
  using namespace std::chrono;
  struct Case {
    std::string name;
    std::optional<sys_days> effective;  // none: not a rolling-stock item file
  };
  // The extremes 99999999 and 9999-12-31 are accepted, as is the leap day 2024-02-29. A 13th month
  // is rejected, as are the folder's station and text files.
  const std::vector<Case> cases = {
      {"99999999_ALGEMEEN_RSI_99991231.xml", year{9999} / 12 / 31},
      {"19990101_ALGEMEEN_RSI_20240229.xml", year{2024} / 2 / 29},
      {"19990101_ALGEMEEN_RSI_00010101.xml", year{1} / 1 / 1},
      {"19990101_ALGEMEEN_RSI_20231301.xml", std::nullopt},
      // The folder's station and text files are not read.
      {"19990101_GAV_STN_20230627.xml", std::nullopt},
      {"19990101_VESK_STN_20230627.xml", std::nullopt},
      {"19990101_PUX_YOR_ALT_CEW_Teksten_20240229.xml", std::nullopt},
      {"19990101_PUX_YOR_ALT_CEW_Teksten_ML_20240229.xml", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const masterdata::MasterdataFile f = masterdata::Identify(c.name, "dir");
    EXPECT_EQ(f.dir, "dir");
    if (c.effective) {
      EXPECT_EQ(f.name, c.name);
      EXPECT_EQ(f.type, masterdata::FileType::Rsi);
      EXPECT_EQ(f.effective, masterdata::Time{*c.effective});
    } else {
      EXPECT_EQ(f.name, "");
      EXPECT_EQ(f.type, masterdata::FileType::Ignore);
      EXPECT_EQ(f.effective, masterdata::kNoEffectiveDate);
    }
  }
}

}  // namespace
}  // namespace position::masterdata_test
