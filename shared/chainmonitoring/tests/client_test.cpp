// The chain monitoring client: start and stop of the flush task, the file names, and the values
// with their lines: kinds, names, number and time texts, and the order of the lines.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "shared/chainmonitoring/chainmonitoring.h"
#include "shared/chainmonitoring/tests/fixture.h"
#include "testsupport/eventually/eventually.h"
#include "testsupport/logcapture/log_capture.h"

namespace position::chainmonitoring_test {
namespace {

using namespace chainmonitoring;
using namespace std::chrono_literals;
using eventually::Eventually;
using V = std::vector<std::string>;

const std::string kHeader = "<<<vo_generic_metrics>>>\n";

// A spool directory missing at the start is reported, and the files are written once it is made,
// without a restart.
TEST(Start, MissingSpoolDirectoryIsWaitedFor) {
  TempDir gone;
  std::filesystem::create_directory(gone / "sub");
  ChainMonitoring cm(SettingsFor(gone / "sub", gone.Path(), 1ms));
  std::filesystem::remove(gone / "sub");
  logcapture::LogCapture log(logging::Level::Debug);
  cm.SetGauge("SpeedOverGround", "Total", 87);
  const auto r = cm.Start();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "spool directory does not exist");
  EXPECT_EQ(log.Count("Starting Chain Monitoring client"), 0);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(ListDir(gone.Path()), V{}) << "written without a directory";
  EXPECT_EQ(log.Count("error", "Failed to flush Chain Monitoring data"), 0);

  std::filesystem::create_directory(gone / "sub");
  ASSERT_TRUE(Eventually([&] { return ReadFile(gone / "sub/position_stats.txt").has_value(); }));
  EXPECT_EQ(ReadFile(gone / "sub/position.txt").value_or(""),
            kHeader + "position multi,gauge SpeedOverGround,Total 87.0\n");
  EXPECT_EQ(
      log.Count("info", "Chain Monitoring spool directory exists now; writing the spool files."),
      1);
  cm.Stop();
}

// A stop removes the spool files, so that the agent does not report the last values of a stopped
// service as current; files of other names stay.
TEST(Stop, RemovesTheSpoolFiles) {
  Spool s("/tmp", 1ms);
  s.cm.SetGauge("SpeedOverGround", "Total", 87);
  ASSERT_TRUE(s.cm.Start());
  ASSERT_TRUE(Eventually([&] { return ReadFile(s.dir / "position_stats.txt").has_value(); }));
  ASSERT_TRUE(ReadFile(s.dir / "position.txt").has_value());
  std::filesystem::create_directory(s.dir / "other");
  s.cm.Stop();
  EXPECT_EQ(ListDir(s.dir.Path()), V{"other"});
  s.cm.Stop();  // a second stop finds nothing to remove
  EXPECT_EQ(ListDir(s.dir.Path()), V{"other"});
}

// An extra file is written at each flush with the lines its callback makes then, next to the other
// two, which keep their content; a stop removes it with them.
TEST(ExtraFile, WrittenAtEachFlushAndRemovedAtStop) {
  TempDir dir;
  TempDir tmp;
  std::atomic<int> calls{0};
  Settings settings = SettingsFor(dir.Path(), tmp.Path(), 1ms);
  settings.extraFileName = "60position_local.txt";
  settings.extraFileLines = [&calls] {
    const int n = ++calls;
    return V{"<<<local>>>", "0 \"Check\" - flush " + std::to_string(n)};
  };
  ChainMonitoring cm(settings);
  cm.SetGauge("SpeedOverGround", "Total", 87);
  EXPECT_EQ(cm.ExtraSpoolFilePath(), dir / "60position_local.txt");
  ASSERT_TRUE(cm.Flush());
  EXPECT_EQ(ReadFile(dir / "60position_local.txt").value_or(""),
            "<<<local>>>\n0 \"Check\" - flush 1\n");
  EXPECT_EQ(ReadFile(dir / "position.txt").value_or(""),
            kHeader + "position multi,gauge SpeedOverGround,Total 87.0\n");
  EXPECT_EQ(ReadFile(dir / "position_stats.txt").value_or(""), "<<<stats>>>\nFORMAT=MLF1\n");

  ASSERT_TRUE(cm.Start());
  ASSERT_TRUE(Eventually([&] { return calls.load() >= 3; }));
  cm.Stop();
  EXPECT_EQ(ListDir(dir.Path()), V{});
  EXPECT_EQ(ListDir(tmp.Path()), V{}) << "a temporary file was left behind";
}

TEST(ExtraFile, NoneWithoutAName) {
  TempDir dir;
  TempDir tmp;
  Settings settings = SettingsFor(dir.Path(), tmp.Path(), 1ms);
  settings.extraFileLines = [] { return V{"unused"}; };
  ChainMonitoring cm(settings);
  EXPECT_EQ(cm.ExtraSpoolFilePath(), "");
  ASSERT_TRUE(cm.Flush());
  EXPECT_EQ(ListDir(dir.Path()), (V{"position.txt", "position_stats.txt"}));
}

TEST(Start, FlushesEveryIntervalUntilStopped) {
  Spool s("/tmp", 20ms);
  logcapture::LogCapture log(logging::Level::Debug);
  s.cm.SetGauge("SpeedOverGround", "Total", 87);
  ASSERT_TRUE(s.cm.Start());
  EXPECT_EQ(log.Count("debug", "Starting Chain Monitoring client"), 1);
  ASSERT_TRUE(Eventually([&] { return ReadFile(s.dir / "position_stats.txt").has_value(); }));
  EXPECT_EQ(s.Metrics(), kHeader + "position multi,gauge SpeedOverGround,Total 87.0\n");

  // A later value reaches the file at a later tick.
  s.cm.SetGauge("SpeedOverGround", "Total", 12.25);
  EXPECT_TRUE(Eventually([&] {
    return s.Metrics() == kHeader + "position multi,gauge SpeedOverGround,Total 12.2\n";
  }));

  // A failing flush is logged and the task goes on. (The directory is moved away in one step: the
  // task may be writing into it right now.)
  const std::string away = s.dir.Path() + ".away";
  std::filesystem::rename(s.dir.Path(), away);
  // (The first failure may be the statistics file's, when the move came between the two files.)
  EXPECT_TRUE(Eventually([&] {
    for (const auto& r : log.Records()) {
      if (r.Level() == "error" && r.Message() == "Failed to flush Chain Monitoring data" &&
          (r.Get("error") ==
               "failed to move or copy temporary generic metrics spool file to spool directory" ||
           r.Get("error") ==
               "failed to move or copy temporary stats spool file to spool directory")) {
        return true;
      }
    }
    return false;
  }));
  // It fails at every tick, and is one error line: the repeats are counted, the fifth a warning.
  EXPECT_TRUE(log.WaitFor([](const std::vector<logcapture::Record>& records) {
    for (const auto& r : records) {
      if (r.Level() == "warning" &&
          r.Message() == "(repeated 5x) [Failed to flush Chain Monitoring data]") {
        return true;
      }
    }
    return false;
  }));
  EXPECT_EQ(log.Count("error", "Failed to flush Chain Monitoring data"), 1);
  std::filesystem::create_directory(s.dir.Path());
  EXPECT_TRUE(Eventually([&] { return ReadFile(s.dir / "position_stats.txt").has_value(); }));
  std::error_code ec;
  std::filesystem::remove_all(away, ec);

  s.cm.Stop();
  EXPECT_EQ(log.Count("debug", "Stopping Chain Monitoring client"), 1);
  // Stop has joined the task: nothing is written afterwards.
  std::filesystem::remove(s.dir / "position.txt");
  std::filesystem::remove(s.dir / "position_stats.txt");
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(ListDir(s.dir.Path()), V{});
  EXPECT_EQ(ListDir(s.tmp.Path()), V{});
}

// The first flush comes one interval after the start; Stop, and the destructor without a Stop,
// end a task that waits for its tick at once.
TEST(Start, NoFlushAtTheStartAndStopsWithoutWaitingForTheTick) {
  TempDir spool, tmp;
  {
    ChainMonitoring cm(SettingsFor(spool.Path(), tmp.Path(), 1h));
    ASSERT_TRUE(cm.Start());
    std::this_thread::sleep_for(50ms);
    cm.Stop();
    ASSERT_TRUE(cm.Start());
  }
  EXPECT_EQ(ListDir(spool.Path()), V{});
  EXPECT_EQ(ListDir(tmp.Path()), V{});
}

TEST(Paths, LowerCasedServiceNameAndCleanedDirectory) {
  TempDir spool;
  ChainMonitoring cm(Settings{.service = "Position", .spoolDirectory = spool.Path() + "//./"});
  EXPECT_EQ(cm.MetricsSpoolFilePath(), spool / "position.txt");
  EXPECT_EQ(cm.StatsSpoolFilePath(), spool / "position_stats.txt");
  // The check name keeps its capital.
  cm.SetGauge("SpeedOverGround", "Total", 1);
  ASSERT_TRUE(cm.Flush());
  EXPECT_EQ(ReadFile(spool / "position.txt"),
            kHeader + "Position multi,gauge SpeedOverGround,Total 1.0\n");
}

TEST(Values, MadeOnceAndReadBack) {
  Spool s;
  logcapture::LogCapture log(logging::Level::Debug);
  EXPECT_EQ(s.cm.GaugeValue("FromRS_GNSS", "Latitude"), std::nullopt);
  s.cm.SetGauge("FromRS_GNSS", "Latitude", 52.37);
  s.cm.SetGauge("FromRS_GNSS", "Latitude", 52.5);
  EXPECT_EQ(s.cm.GaugeValue("FromRS_GNSS", "Latitude"), 52.5);
  const Time fix = Time{} + 1687875417s;
  s.cm.SetTimestamp("FromRS_GNSS", "Current_DateTime", fix);
  EXPECT_EQ(s.cm.TimestampValue("FromRS_GNSS", "Current_DateTime"), fix);
  EXPECT_EQ(log.Summary(),
            (V{"debug: Added Chain Monitoring gauge metric FromRS_GNSS,Latitude for check position",
               "debug: Added Chain Monitoring timestamp metric FromRS_GNSS,Current_DateTime for "
               "check position"}));
}

// A name belongs to the kind that set it first; a value of the other kind is dropped silently.
TEST(Values, ANameTakenByTheOtherKind) {
  Spool s;
  s.cm.SetGauge("FromRS_GNSS", "Latitude", 1);
  s.cm.SetTimestamp("Fix", "", Time{} + 10s);
  logcapture::LogCapture log(logging::Level::Debug);
  s.cm.SetTimestamp("FromRS_GNSS", "Latitude", Time{} + 5s);
  s.cm.SetGauge("Fix", "", 2);
  EXPECT_EQ(s.cm.TimestampValue("FromRS_GNSS", "Latitude"), std::nullopt);
  EXPECT_EQ(s.cm.GaugeValue("FromRS_GNSS", "Latitude"), 1.0);
  EXPECT_EQ(s.cm.GaugeValue("Fix", ""), std::nullopt);
  EXPECT_EQ(log.Summary(), V{});
  ASSERT_TRUE(s.cm.Flush());
  EXPECT_EQ(s.Metrics(), kHeader +
                             "position timestamp Fix 10\n"
                             "position multi,gauge FromRS_GNSS,Latitude 1.0\n");
}

TEST(Values, Names) {
  struct Case {
    std::string title, subtitle;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"Az-09_.x", "Sub-1.2_3", true},
      {"Title", "", true},
      {"From RS", "", false},
      {"Title", "a/b", false},
      {"Title", "tab\there", false},
      {"Caf\xC3\xA9", "", false},
      {"A,B", "", false},
      {"Title", "x\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title + "|" + c.subtitle);
    Spool s;
    logcapture::LogCapture log(logging::Level::Debug);
    s.cm.SetGauge(c.title, c.subtitle, 1);
    s.cm.SetTimestamp(c.title + "T", c.subtitle, Time{});
    ASSERT_TRUE(s.cm.Flush());
    const auto records = log.Records();
    ASSERT_EQ(records.size(), 2u);
    if (c.ok) {
      EXPECT_EQ(records[0].Level(), "debug");
      EXPECT_NE(s.Metrics(), kHeader);
      continue;
    }
    EXPECT_EQ(s.Metrics(), kHeader);
    EXPECT_EQ(records[0].Level(), "error");
    EXPECT_EQ(records[0].Message(), "Cannot add Chain monitoring gauge metric");
    EXPECT_EQ(records[0].Get("error"), "invalid title, contains spaces or special characters");
    EXPECT_EQ(records[1].Level(), "error");
    EXPECT_EQ(records[1].Message(), "Cannot add Chain Monitoring timestamp metric");
    EXPECT_EQ(records[1].Get("error"), "invalid title, contains spaces or special characters");
  }
}

TEST(Lines, GaugeNumbers) {
  struct Case {
    double value;
    std::string want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {52.37, "52.4"},
      {87, "87.0"},
      {0, "0.0"},
      {-0.04, "-0.0"},
      {0.25, "0.2"},    // a tie: to even, as printf does
      {0.05, "0.1"},    // 0.05 is a little above one half of 0.1 in binary
      {-9.95, "-9.9"},  // -9.95 is a little nearer zero in binary
      {nan, "NaN"},
      {-nan, "NaN"},
      {inf, "+Inf"},
      {-inf, "-Inf"},
      {1e20, "100000000000000000000.0"},
      // The largest number: 309 digits before the point.
      {std::numeric_limits<double>::max(),
       "17976931348623157081452742373170435679807056752584499659891747680315726078002853"
       "87605895586327668781715404589535143824642343213268894641827684675467035375169860"
       "49910576551282076245490090389328944075868508455133942304583236903222948165808559"
       "332123348274797826204144723168738177180919299881250404026184124858368.0"},
  };
  Spool s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    s.cm.SetGauge("FromRS_GNSS", "Latitude", c.value);
    ASSERT_TRUE(s.cm.Flush());
    EXPECT_EQ(s.Metrics(), kHeader + "position multi,gauge FromRS_GNSS,Latitude " + c.want + "\n");
  }
}

TEST(Lines, TimestampSeconds) {
  struct Case {
    Time value;
    std::string want;
  };
  const Time k20230627 =
      Time((std::chrono::sys_days{std::chrono::year{2023} / 6 / 27} + 14h + 16min + 57s)
               .time_since_epoch());
  const std::vector<Case> cases = {
      {k20230627, "1687875417"}, {k20230627 + 999ms, "1687875417"},
      {Time{} + 10s, "10"},      {Time{}, "0"},
      {Time{} - 10s, "-10"},     {Time{} - 500ms, "-1"},  // rounded down, not towards zero
  };
  Spool s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    s.cm.SetTimestamp("FromRS_GNSS", "Current_DateTime", c.value);
    ASSERT_TRUE(s.cm.Flush());
    EXPECT_EQ(s.Metrics(),
              kHeader + "position multi,timestamp FromRS_GNSS,Current_DateTime " + c.want + "\n");
  }
}

// Lines are sorted by their title byte by byte, whatever order the values came in: "," (0x2C)
// before "-" (0x2D) and the letters, capitals before small letters.
TEST(Lines, SortedByTitle) {
  Spool s;
  for (const auto& [title, subtitle] :
       std::vector<std::pair<std::string, std::string>>{{"SpeedOverGround", "Total"},
                                                        {"T-", ""},
                                                        {"FromRS_GNSS", "Latitude"},
                                                        {"T", "0"},
                                                        {"FromRS_GNSS", "Heading"},
                                                        {"fromrs", ""},
                                                        {"FromRS_GNSS", ""},
                                                        {"T", ""}}) {
    s.cm.SetGauge(title, subtitle, 1);
  }
  ASSERT_TRUE(s.cm.Flush());
  EXPECT_EQ(s.Metrics(), kHeader +
                             "position gauge FromRS_GNSS 1.0\n"
                             "position multi,gauge FromRS_GNSS,Heading 1.0\n"
                             "position multi,gauge FromRS_GNSS,Latitude 1.0\n"
                             "position multi,gauge SpeedOverGround,Total 1.0\n"
                             "position gauge T 1.0\n"
                             "position multi,gauge T,0 1.0\n"
                             "position gauge T- 1.0\n"
                             "position gauge fromrs 1.0\n");
}

// The default spool directory is a fixed path of the host; the test runs in a child with its own
// mount namespace and an empty tmpfs over /var/lib, so the host's directory is neither needed nor
// touched.
TEST(DefaultSpoolDirectory, MissingAndPresent) {
  const std::string out = RunInPrivateMountNamespace([] {
    std::string report;
    if (::mount("tmpfs", "/var/lib", "tmpfs", 0, "size=1m") != 0) {
      return std::string("mount failed");
    }
    ChainMonitoring cm(Settings{});
    report += cm.MetricsSpoolFilePath() + "\n";
    const auto missing = cm.Start();
    report += (missing ? std::string("started") : missing.error().Text()) + "\n";
    std::error_code ec;
    std::filesystem::create_directories(kDefaultSpoolDirectory, ec);
    const auto r = cm.Start();
    report += (r ? std::string("started") : r.error().Text()) + "\n";
    const auto f = cm.Flush();
    report += (f ? std::string("flushed") : f.error().Text()) + "\n";
    report += ReadFile("/var/lib/check_mk_agent/spool/position.txt").value_or("missing");
    report += ReadFile("/var/lib/check_mk_agent/spool/position_stats.txt").value_or("missing");
    return report;
  });
  EXPECT_EQ(out,
            "/var/lib/check_mk_agent/spool/position.txt\n"
            "spool directory does not exist\n"
            "started\n"
            "flushed\n"
            "<<<vo_generic_metrics>>>\n"
            "<<<stats>>>\nFORMAT=MLF1\n");
}

}  // namespace
}  // namespace position::chainmonitoring_test
