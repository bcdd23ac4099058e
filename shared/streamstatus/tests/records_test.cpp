// The records themselves: the minute of fixes slides, a success clears the failures, and reports
// from several tasks while the outputs read them lose nothing.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "shared/streamstatus/local_check.h"
#include "shared/streamstatus/status.h"

namespace position::streamstatus {
namespace {

using namespace std::chrono_literals;

const Clock::time_point kStart = Clock::time_point{} + 1000s;

TEST(AntennaRecord, FixesPerMinuteCountsTheLastSixtySeconds) {
  AntennaRecord record;
  // One fix a second, at 0.2 s past each second from 0 to 59.
  for (int second = 0; second < 60; ++second) {
    record.ReportFix(kStart + std::chrono::seconds(second) + 200ms);
  }
  // The whole seconds before the one read in: 59 of them have had their fix at 59.5 s, 60 at 60.5
  // s.
  EXPECT_EQ(record.Read(kStart + 59500ms).fixesPerMinute, 59);
  EXPECT_EQ(record.Read(kStart + 60500ms).fixesPerMinute, 60);
  // 90.5 s: the minute from 30 s to 90 s holds the fixes of seconds 30 to 59.
  EXPECT_EQ(record.Read(kStart + 90500ms).fixesPerMinute, 30);
  EXPECT_EQ(record.Read(kStart + 200s).fixesPerMinute, 0);
  // A second's slot reused a minute later counts only the new fixes.
  record.ReportFix(kStart + 120s);
  record.ReportFix(kStart + 120500ms);
  EXPECT_EQ(record.Read(kStart + 121s).fixesPerMinute, 2);
  EXPECT_EQ(record.Read(kStart + 121s).lastFix, kStart + 120500ms);
}

TEST(AntennaRecord, SeveralFixesInOneSecond) {
  AntennaRecord record;
  for (int i = 0; i < 5; ++i) record.ReportFix(kStart + 5s + std::chrono::milliseconds(200 * i));
  EXPECT_EQ(record.Read(kStart + 6s).fixesPerMinute, 5);
}

TEST(ItRecord, ASuccessEndsTheRunOfFailures) {
  ItRecord record;
  record.ReportFailure();
  record.ReportFailure();
  EXPECT_EQ(record.Read().failuresInARow, 2u);
  record.ReportSuccess(kStart + 3s);
  EXPECT_EQ(record.Read().failuresInARow, 0u);
  record.ReportFailure();
  EXPECT_EQ(record.Read().failuresInARow, 1u);
  EXPECT_EQ(record.Read().lastSuccess, kStart + 3s);
}

TEST(AmqpRecord, TriedOnceAConnectionWasAttempted) {
  AmqpRecord record;
  EXPECT_FALSE(record.Read().tried);
  record.SetConnected(false);
  EXPECT_TRUE(record.Read().tried);
  EXPECT_FALSE(record.Read().connected);
  record.SetConnected(true);
  EXPECT_TRUE(record.Read().connected);
}

TEST(Status, ReportsFromSeveralTasksWhileReading) {
  Status status(kStart);
  status.Antenna(1).Use();
  status.Antenna(2).Use();
  status.It(Endpoint::kGnssData).Use();
  constexpr int kFixes = 2000;
  std::vector<std::jthread> tasks;
  for (int antenna : {1, 2}) {
    tasks.emplace_back([&status, antenna] {
      AntennaRecord& record = status.Antenna(antenna);
      record.SetConnected(true);
      for (int i = 0; i < kFixes; ++i) record.ReportFix(kStart + 10s);
    });
  }
  tasks.emplace_back([&status] {
    for (int i = 0; i < kFixes; ++i) status.It(Endpoint::kGnssData).ReportFailure();
  });
  tasks.emplace_back([&status] {
    for (int i = 0; i < 200; ++i) (void)LocalCheckLines(status, kStart + 10s);
  });
  tasks.clear();
  EXPECT_EQ(status.Antenna(1).Read(kStart + 11s).fixesPerMinute, kFixes);
  EXPECT_EQ(status.Antenna(2).Read(kStart + 11s).fixesPerMinute, kFixes);
  EXPECT_EQ(status.It(Endpoint::kGnssData).Read().failuresInARow, static_cast<unsigned>(kFixes));
}

}  // namespace
}  // namespace position::streamstatus
