// The chain monitoring client: the process-wide instance, configuration with its defaults and
// checks, start and stop of the flush task, and the metric registry.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "chainmonitoring/chainmonitoring.h"
#include "chainmonitoring/tests/fixture.h"
#include "testsupport/eventually/eventually.h"
#include "testsupport/logcapture/log_capture.h"

namespace chainmonitoring_test {
namespace {

using namespace chainmonitoring;
using namespace std::chrono_literals;
using V = std::vector<std::string>;

ChainMonitoringConfig Config(const std::string& spoolDir, std::chrono::nanoseconds flush = 0ns) {
  // Service "position" with no own file name, so the file names come from the lower-cased service
  // name; a zero flush interval means the 5 s default.
  return ChainMonitoringConfig{"position", spoolDir, "", flush, 0ns};
}

using eventually::Eventually;

TEST(WithConfig, TheStartUpConfiguration) {
  TempDir spool;
  logcapture::LogCapture log(logging::Level::Debug);
  auto cm = NewChainMonitoring();
  // WithConfig returns the client itself, so it chains into Start.
  EXPECT_EQ(cm->WithConfig(Config(spool.Path())), cm);
  EXPECT_TRUE(cm->Configured());
  EXPECT_EQ(cm->GetServiceName(), "position");
  EXPECT_EQ(cm->GetSpoolDirectory(), spool.Path());
  EXPECT_EQ(cm->GetFlushInterval(), 5s);
  EXPECT_EQ(cm->GetMetricsSpoolFilePath(), spool / "position.txt");
  EXPECT_EQ(cm->GetStatsSpoolFilePath(), spool / "position_stats.txt");
  // Zero flush and aggregation intervals each log one debug record for their default, and these
  // are the only records at debug level.
  EXPECT_EQ(log.Summary(),
            (V{"debug: Using default value for Chain Monitoring flush interval",
               "debug: Using default value for Chain Monitoring aggregation interval"}));
}

TEST(WithConfig, ASecondConfigurationChangesNothing) {
  TempDir spool, other;
  auto cm = NewChainMonitoring();
  cm->WithConfig(Config(spool.Path(), 2s));
  logcapture::LogCapture log(logging::Level::Trace);
  // Every field differs from the first configuration, yet none is taken and nothing is logged even
  // at trace level.
  EXPECT_EQ(cm->WithConfig({"other", other.Path(), "name", 7s, 7s}), cm);
  EXPECT_EQ(cm->GetServiceName(), "position");
  EXPECT_EQ(cm->GetSpoolDirectory(), spool.Path());
  EXPECT_EQ(cm->GetSpoolFileName(), "position");
  EXPECT_EQ(cm->GetFlushInterval(), 2s);
  EXPECT_TRUE(log.Summary().empty());
}

TEST(WithConfig, RefusedServiceNameLeavesTheClientUnconfigured) {
  TempDir spool;
  // An empty name, a name with a blank and one with a non-ASCII letter are each refused.
  for (const std::string& name : {std::string(""), std::string("pos ition"), std::string("pös")}) {
    SCOPED_TRACE(name);
    logcapture::LogCapture log(logging::Level::Debug);
    auto cm = NewChainMonitoring();
    cm->WithConfig({name, spool.Path(), "", 1s, 1s});
    EXPECT_FALSE(cm->Configured());
    // Nothing else was taken over.
    EXPECT_EQ(cm->GetSpoolDirectory(), kDefaultSpoolDirectory);
    EXPECT_EQ(cm->GetFlushInterval(), 5s);
    // A refused name yields exactly one error record and takes over no other setting.
    ASSERT_EQ(log.Records().size(), 1u);
    const logcapture::Record r = log.Records()[0];
    EXPECT_EQ(r.Level(), "error");
    EXPECT_EQ(r.Message(), "Cannot set Chain Monitoring service name");
    EXPECT_EQ(r.Get("error"),
              "invalid service name, is empty, contains spaces or special characters");

    // The client stays unconfigured, so Start refuses.
    const auto started = cm->Start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().Text(), "configuration not set");
  }
}

TEST(WithConfig, DefaultsForRefusedSettings) {
  TempDir spool;
  struct Case {
    std::string title;
    ChainMonitoringConfig config;
    std::string wantDir, wantFileName;
    std::chrono::nanoseconds wantFlush;
    V wantDebug;  // "message|error" of the debug records besides the interval defaults
  };
  // The spool directory must exist at configuration time; a missing or empty one, or a spool file
  // name with a blank, falls back to the default with a debug record, and the client is still
  // configured.
  const std::vector<Case> cases = {
      {"missing spool directory",
       {"position", spool / "missing", "", 1s, 1s},
       kDefaultSpoolDirectory,
       "position",
       1s,
       {"Cannot set Chain Monitoring spool directory, using defaults|spool directory doesn't "
        "exist"}},
      {"empty spool directory",
       {"position", "", "", 1s, 1s},
       kDefaultSpoolDirectory,
       "position",
       1s,
       {"Cannot set Chain Monitoring spool directory, using defaults|spool directory doesn't "
        "exist"}},
      {"spool file name with a blank",
       {"position", spool.Path(), "my file", 1s, 1s},
       spool.Path(),
       "position",
       1s,
       {"Cannot set Chain Monitoring spool file name, using defaults|invalid spool file name, "
        "contains spaces or special characters"}},
      {"own spool file name",
       {"position", spool.Path(), "Chain.mon", 2s, 1s},
       spool.Path(),
       "Chain.mon",
       2s,
       {}},
      {"service name in capitals: lower-case file name",
       {"Position", spool.Path(), "", 1s, 1s},
       spool.Path(),
       "position",
       1s,
       {}},
      {"negative flush interval",
       {"position", spool.Path(), "", -1s, 1s},
       spool.Path(),
       "position",
       5s,
       {"Using default value for Chain Monitoring flush interval|"}},
  };
  // Each case uses a fresh client, since a second WithConfig changes nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    logcapture::LogCapture log(logging::Level::Debug);
    auto cm = NewChainMonitoring();
    cm->WithConfig(c.config);
    EXPECT_TRUE(cm->Configured());
    EXPECT_EQ(cm->GetSpoolDirectory(), c.wantDir);
    EXPECT_EQ(cm->GetSpoolFileName(), c.wantFileName);
    EXPECT_EQ(cm->GetMetricsSpoolFileName(), c.wantFileName + ".txt");
    EXPECT_EQ(cm->GetStatsSpoolFileName(), c.wantFileName + "_stats.txt");
    EXPECT_EQ(cm->GetFlushInterval(), c.wantFlush);
    V debug;
    // Message and error field are joined, so a record with no error shows as "message|".
    for (const auto& r : log.Records()) debug.push_back(r.Message() + "|" + r.Get("error"));
    EXPECT_EQ(debug, c.wantDebug);
  }
}

TEST(WithConfig, PathsAreCleaned) {
  TempDir spool;
  auto cm = NewChainMonitoring();
  // The doubled slash and the trailing "." are removed, so the file paths equal those of the plain
  // directory.
  cm->WithConfig(Config(spool.Path() + "//./"));
  EXPECT_EQ(cm->GetMetricsSpoolFilePath(), spool / "position.txt");
  EXPECT_EQ(cm->GetStatsSpoolFilePath(), spool / "position_stats.txt");
}

TEST(Start, ErrorsAndNothingStarted) {
  TempDir spool;
  {
    auto cm = NewChainMonitoring();
    const auto r = cm->Start();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "configuration not set");
  }
  {
    // A stop source made with nostopstate has no shared state, so no usable context can be taken
    // from it.
    auto cm = NewChainMonitoring(std::stop_source(std::nostopstate));
    cm->WithConfig(Config(spool.Path()));
    const auto r = cm->Start();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "context not set");
  }
  {
    // Configured with a directory that went away before the start.
    TempDir gone;
    std::filesystem::create_directory(gone / "sub");
    auto cm = NewChainMonitoring();
    cm->WithConfig(Config(gone / "sub", 1ms));
    EXPECT_EQ(cm->GetSpoolDirectory(), gone / "sub");
    // The directory is removed after WithConfig accepted it, so Start checks that it exists again.
    std::filesystem::remove(gone / "sub");
    const auto r = cm->Start();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "spool directory does not exist");
  }
}

TEST(Start, FlushesEveryIntervalUntilStopped) {
  TempDir spool, tmp;
  // Temporary files go to a directory of their own, so the test can see that none are left behind.
  ScopedEnv tmpdir("TMPDIR", tmp.Path());
  logcapture::LogCapture log(logging::Level::Debug);
  auto cm = NewChainMonitoring();
  cm->WithConfig(Config(spool.Path(), 20ms));
  // A value set before Start is in the first flush.
  cm->Gauge("SpeedOverGround", "Total")->SetValue(87);
  ASSERT_TRUE(cm->Start());
  EXPECT_EQ(log.Count("debug", "Starting Chain Monitoring client"), 1);
  // Each flush writes the statistics file after the metrics file, so once the statistics file
  // exists, the metrics file is in place.
  ASSERT_TRUE(Eventually([&] { return ReadFile(spool / "position_stats.txt").has_value(); }));
  EXPECT_EQ(ReadFile(spool / "position.txt"),
            "<<<vo_generic_metrics>>>\nposition multi,gauge SpeedOverGround,Total 87.0\n");

  // A later value reaches the file at a later tick.
  cm->Gauge("SpeedOverGround", "Total")->SetValue(12.25);
  EXPECT_TRUE(Eventually([&] {
    return ReadFile(spool / "position.txt") ==
           "<<<vo_generic_metrics>>>\nposition multi,gauge SpeedOverGround,Total 12.2\n";
  }));

  // A failing flush is logged and the task goes on. (The directory is moved away in one step: the
  // task may be writing into it right now.)
  const std::string away = spool.Path() + ".away";
  // With the directory gone, moving the finished temporary file into it fails.
  std::filesystem::rename(spool.Path(), away);
  // (The first failure may be the statistics file's, when the move came between the two files.)
  EXPECT_TRUE(Eventually([&] {
    for (const auto& r : log.Records()) {
      if (r.Level() == "error" && r.Message() == "Failed to flush Chain Monitoring data" &&
          r.Get("error") ==
              "failed to move or copy temporary generic metrics spool file to spool directory") {
        return true;
      }
    }
    return false;
  }));
  std::filesystem::create_directory(spool.Path());
  // A flush succeeds once the directory is back, so the task kept running after the failure.
  EXPECT_TRUE(Eventually([&] { return ReadFile(spool / "position_stats.txt").has_value(); }));
  std::error_code ec;
  // The error code keeps a failed clean-up from throwing.
  std::filesystem::remove_all(away, ec);

  cm->Stop();
  EXPECT_EQ(log.Count("debug", "Stopping Chain Monitoring client"), 1);
  cm.reset();  // joins the task
  std::filesystem::remove(spool / "position.txt");
  std::filesystem::remove(spool / "position_stats.txt");
  std::this_thread::sleep_for(100ms);
  // After the stop and the join, no later flush recreates the files, and the temporary directory
  // is empty, so each temporary file was moved.
  EXPECT_EQ(ListDir(spool.Path()), V{});
  EXPECT_EQ(ListDir(tmp.Path()), V{});
}

TEST(Start, NoFlushAtTheStart) {
  TempDir spool;
  auto cm = NewChainMonitoring();
  cm->WithConfig(Config(spool.Path(), std::chrono::hours(1)));
  ASSERT_TRUE(cm->Start());
  // With a one-hour interval nothing is written in this time, since the first flush comes one
  // interval after the start.
  std::this_thread::sleep_for(50ms);
  cm->Stop();
  cm.reset();
  EXPECT_EQ(ListDir(spool.Path()), V{});
}

TEST(GetAndStop, OneClientUntilStopped) {
  TempDir spool;
  auto first = Get();
  EXPECT_EQ(Get(), first);
  first->WithConfig(Config(spool.Path()));
  ASSERT_TRUE(first->Gauge("FromRS_GNSS", "Latitude"));
  ASSERT_TRUE(first->Start());

  // Stopping through Get cancels the first client's context and drops the process-wide instance.
  Get()->Stop();
  EXPECT_TRUE(first->GetContext().stop_requested());
  // The next Get makes a new client: unconfigured, with an empty registry and a context not
  // cancelled.
  auto second = Get();
  EXPECT_NE(second, first);
  EXPECT_FALSE(second->Configured());
  EXPECT_TRUE(second->Registry().empty());
  EXPECT_FALSE(second->GetContext().stop_requested());
  // Metrics of a caller that goes on after the stop land in the new client, with no check name.
  ASSERT_TRUE(second->Gauge("FromRS_GNSS", "Latitude"));
  // An unconfigured client has an empty service name, and that becomes the check name.
  EXPECT_EQ(second->Registry()[0]->GetCheck(), "");
  second->Stop();
}

TEST(Registry, GaugeIsMadeOnceAndFoundAfterwards) {
  logcapture::LogCapture log(logging::Level::Debug);
  auto cm = NewChainMonitoring();
  // The nonexistent directory falls back to the default, and the registry works without a started
  // client.
  cm->WithConfig(Config("/nonexistent"));
  log.Clear();
  auto a = cm->Gauge("FromRS_GNSS", "Latitude");
  auto b = cm->Gauge("FromRS_GNSS", "Latitude");
  ASSERT_TRUE(a);
  // The second call finds the registered gauge: the same object, one registry entry and one debug
  // record.
  EXPECT_EQ(a, b);
  EXPECT_EQ(cm->Registry().size(), 1u);
  EXPECT_EQ(
      log.Summary(),
      V{"debug: Added Chain Monitoring gauge metric FromRS_GNSS,Latitude for check position"});

  auto t = cm->Timestamp("FromRS_GNSS", "Current_DateTime");
  ASSERT_TRUE(t);
  EXPECT_EQ(cm->Timestamp("FromRS_GNSS", "Current_DateTime"), t);
  EXPECT_EQ(log.Count("debug",
                      "Added Chain Monitoring timestamp metric FromRS_GNSS,Current_DateTime for "
                      "check position"),
            1);
}

TEST(Registry, AnIdentityTakenByAnotherKindGivesNone) {
  logcapture::LogCapture log(logging::Level::Debug);
  auto cm = NewChainMonitoring();
  cm->WithConfig(Config("/nonexistent"));
  auto gauge = cm->Gauge("FromRS_GNSS", "Latitude");
  ASSERT_TRUE(gauge);
  log.Clear();
  // Asking for a timestamp under the gauge's identity gives none and logs nothing, as the summary
  // at the end shows.
  EXPECT_EQ(cm->Timestamp("FromRS_GNSS", "Latitude"), nullptr);
  auto stamp = cm->Timestamp("Fix", "");
  ASSERT_TRUE(stamp);
  EXPECT_EQ(cm->Gauge("Fix", ""), nullptr);
  // A gauge-kind metric of another type with the same identity is no gauge.
  auto rate = NewSimpleMetric<double>("position", "Rx", "", MetricType::Rate);
  ASSERT_TRUE(rate);
  cm->AddVariable(*rate);
  // "Rx" is found, but its type is Rate, so Gauge returns none.
  EXPECT_EQ(cm->Gauge("Rx", ""), nullptr);

  const auto reg = cm->Registry();
  ASSERT_EQ(reg.size(), 3u);
  // Byte-wise, "Fix" sorts before "FromRS_GNSS,Latitude" because 'i' comes before 'r', and "Rx"
  // comes last.
  EXPECT_EQ(reg[0], std::shared_ptr<Identifiable>(stamp));
  EXPECT_EQ(reg[1], std::shared_ptr<Identifiable>(gauge));
  EXPECT_EQ(log.Summary(),
            V{"debug: Added Chain Monitoring timestamp metric Fix for check position"});
}

TEST(Registry, RefusedTitles) {
  logcapture::LogCapture log(logging::Level::Debug);
  auto cm = NewChainMonitoring();
  cm->WithConfig(Config("/nonexistent"));
  log.Clear();
  // A blank in the title and a slash in the subtitle are refused; each gives an error record and
  // no registry entry.
  EXPECT_EQ(cm->Gauge("From RS", "Latitude"), nullptr);
  EXPECT_EQ(cm->Timestamp("FromRS", "Current/DateTime"), nullptr);
  EXPECT_TRUE(cm->Registry().empty());
  const auto records = log.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Level(), "error");
  EXPECT_EQ(records[0].Message(), "Cannot add Chain monitoring gauge metric");
  EXPECT_EQ(records[0].Get("error"), "invalid title, contains spaces or special characters");
  EXPECT_EQ(records[1].Message(), "Cannot add Chain Monitoring timestamp metric");
  EXPECT_EQ(records[1].Get("error"), "invalid title, contains spaces or special characters");
}

TEST(Registry, SortedByTitleAndFoundByIdentity) {
  auto cm = NewChainMonitoring();
  cm->WithConfig(Config("/nonexistent"));
  cm->Gauge("SpeedOverGround", "Total");
  cm->Gauge("FromRS_GNSS", "Latitude");
  // The metrics are added out of order, so this checks that the registry is sorted after each
  // addition.
  cm->Gauge("FromRS_GNSS", "Heading");
  cm->Timestamp("FromRS_GNSS", "Current_DateTime");
  cm->Gauge("FromRS_GNSS", "");
  V titles;
  for (const auto& m : cm->Registry()) titles.push_back(m->GetTitle());
  // The bare title is a prefix of the others and sorts first; the subtitles after the comma follow
  // in byte order.
  EXPECT_EQ(titles, (V{"FromRS_GNSS", "FromRS_GNSS,Current_DateTime", "FromRS_GNSS,Heading",
                       "FromRS_GNSS,Latitude", "SpeedOverGround,Total"}));

  auto [pos, found] = cm->FindMetric({"FromRS_GNSS", "Heading"});
  ASSERT_TRUE(found);
  // The position is the index in the sorted registry.
  EXPECT_EQ(pos, 2u);
  EXPECT_EQ(found->GetTitle(), "FromRS_GNSS,Heading");
  // An empty subtitle counts as absent.
  EXPECT_EQ(cm->FindMetric({"FromRS_GNSS", ""}).second->GetTitle(), "FromRS_GNSS");
  auto [none, missing] = cm->FindMetric({"FromRS_GNSS", "Altitude"});
  // A miss also reports position 0, which is a valid index, so only the pointer shows that nothing
  // was found.
  EXPECT_EQ(none, 0u);
  EXPECT_EQ(missing, nullptr);
  // Titles are compared byte for byte.
  EXPECT_EQ(cm->FindMetric({"fromrs_gnss", "Heading"}).second, nullptr);
}

TEST(Registry, SortIsStableForEqualTitles) {
  std::vector<std::shared_ptr<Identifiable>> list;
  // Three gauges with the same title and different checks, added in the order c, a, b.
  for (const char* check : {"c", "a", "b"}) list.push_back(*NewGauge(check, "T", ""));
  list.push_back(*NewGauge("z", "A", ""));
  list.push_back(*NewGauge("z", "T", "0"));
  list.push_back(*NewGauge("z", "T-", ""));
  // Only the titles decide the order; the check names c, a, b are not compared.
  SortMetrics(list);
  V got;
  for (const auto& m : list) got.push_back(m->GetCheck() + ":" + m->GetTitle());
  // "," (0x2C) sorts before "-" (0x2D); equal titles keep their order.
  EXPECT_EQ(got, (V{"z:A", "c:T", "a:T", "b:T", "z:T,0", "z:T-"}));
}

// The default spool directory is a fixed path of the host; each case runs in a child with its own
// mount namespace and an empty tmpfs over /var/lib, so the host's directory is neither needed nor
// touched.
TEST(DefaultSpoolDirectory, MissingAndPresent) {
  const std::string out = RunInPrivateMountNamespace([] {
    std::string report;
    // The tmpfs hides the host's /var/lib, so the default spool directory does not exist in the
    // child.
    if (::mount("tmpfs", "/var/lib", "tmpfs", 0, "size=1m") != 0)
      return std::string("mount failed");
    {
      auto cm = NewChainMonitoring();
      // The missing configured directory falls back to the default path, which is missing too, so
      // Start fails.
      cm->WithConfig(Config("/nonexistent/spool"));
      report += cm->GetMetricsSpoolFilePath() + "\n";
      const auto r = cm->Start();
      report += (r ? std::string("started") : r.error().Text()) + "\n";
    }
    std::error_code ec;
    std::filesystem::create_directories(kDefaultSpoolDirectory, ec);
    {
      auto cm = NewChainMonitoring();
      // Once the default directory exists, an empty spool directory setting selects it and Start
      // succeeds.
      cm->WithConfig(Config(""));
      const auto r = cm->Start();
      report += (r ? std::string("started") : r.error().Text()) + "\n";
      // A direct Flush writes both files at once; each block's client is destroyed at the block's
      // end, which cancels and joins its task.
      const auto f = cm->Flush();
      report += (f ? std::string("flushed") : f.error().Text()) + "\n";
    }
    // With no metrics and no statistics, each file holds only its header lines.
    report += ReadFile("/var/lib/check_mk_agent/spool/position.txt").value_or("missing");
    report += ReadFile("/var/lib/check_mk_agent/spool/position_stats.txt").value_or("missing");
    return report;
  });
  // The lines of both files come in one string, with the metrics file before the statistics file.
  EXPECT_EQ(out,
            "/var/lib/check_mk_agent/spool/position.txt\n"
            "spool directory does not exist\n"
            "started\n"
            "flushed\n"
            "<<<vo_generic_metrics>>>\n"
            "<<<stats>>>\nFORMAT=MLF1\n");
}

}  // namespace
}  // namespace chainmonitoring_test
